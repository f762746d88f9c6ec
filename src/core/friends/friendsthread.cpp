/*
 * Runs the "getfriends" exchange on a worker thread. Run builds the request, with the new list
 * only when one is sent, and exchanges it. It then checks the reply, copies out the friends
 * element and parses it with ReadFriends. Only after all that does it replace the target's friends
 * through Synchronize. Any exception from Run becomes one error message box in Execute, and the
 * password is wiped whatever the outcome.
 */
#include "core/friends/friendsthread.h"

#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/wipe.h"

#include <exception>
#include <utility>

namespace {

std::string UnknownError() {
    return Cp("Не удалось получить список друзей с сервера: неизвестная ошибка");
}

} // namespace

TFriendsThread::TFriendsThread(Host& host, TMyParams& target, std::string login, std::string password, bool fetchOnly,
                               std::string listText, TConnectionSettings connection)
    : THTTPRequest(host, std::move(connection))
    , FetchOnly(fetchOnly)
    , ListText(std::move(listText))
    , Target(target)
    , Login(std::move(login))
    , Password(std::move(password)) {}

std::vector<TFriend> TFriendsThread::ReadFriends(std::string_view friends) {
    // Checked whole before anything is stored: the list replaces the user's friends
    // (and their counters) in user.cfg, so one the service cannot have sent (no
    // count, friends missing, a login no user can have) is refused, not kept in part.
    const TNumberedItems items = ReadNumberedItems(friends, "friend", sizeof(TFriend));
    // For example, a reply whose count is 3 but which holds two friend items is refused whole.
    if (!items.HasCount || items.OverBudget || items.Items.size() != static_cast<std::size_t>(items.Count))
        throw Exception(UnknownError());
    std::vector<TFriend> list;
    list.reserve(items.Items.size());
    for (const std::string_view item : items.Items) {
        TFriend entry;
        entry.Name = ReadTag(item, "name");
        if (!IsValidFriendName(entry.Name))
            throw Exception(UnknownError());
        entry.Id = TagToInt(ReadTag(item, "id"));
        entry.Posts = TagToInt(ReadTag(item, "posts"));
        entry.NewPosts = 0;
        list.push_back(std::move(entry));
    }
    return list;
}

void TFriendsThread::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        ReleaseBuffer();
        GetHost().MessageBox(e.what(), Cp("Ошибка"), miError);
    }
    // This call runs on both paths; on failure the buffer was already released once before the
    // box.
    ReleaseBuffer();
    Wipe(Password);
}

void TFriendsThread::Run() {
    TRequest request(Connection);
    request.AddField(ftText, "action", "getfriends");
    request.AddField(ftText, "login", Login);
    request.AddField(ftText, "password", Password);
    if (!FetchOnly)
        request.AddField(ftText, "friendlist", ListText);
    request.Build();
    Exchange(request);

    // On a fetch the status is not checked: only whether a friends element came back decides.
    if (!FetchOnly && ReadTag(Reply(), "status") != "ok")
        throw Exception(Cp("Не удалось отправить список на сервер: ") + ReadTag(Reply(), "error"));
    const std::string friends = ReadTag(Reply(), "friends");
    // The service's own reason (a wrong password) says more than "unknown".
    const std::string refusal = friends.empty() ? ReadTag(Reply(), "error") : std::string();
    // The friends text and any refusal are already copied out, so the reply buffer can go before
    // the parse.
    ReleaseBuffer();
    if (!refusal.empty())
        throw Exception(Cp("Не удалось получить список друзей с сервера: ") + refusal);
    if (friends.empty())
        throw Exception(UnknownError());

    const std::vector<TFriend> list = ReadFriends(friends);
    // The target is touched only here, after the whole reply passed ReadFriends, so a refused
    // reply leaves the old list whole.
    Synchronize([&] {
        Target.Friends.Clear();
        for (const TFriend& item : list)
            Target.Friends.AddCopy(item);
    });
}
