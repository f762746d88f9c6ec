// The check command: one news check, and what it brought; the kept comments.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/news.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// What user.cfg keeps of a friend.
using FriendState = std::tuple<std::string, std::int32_t, std::int32_t, std::int32_t>;

std::vector<FriendState> FriendStates(const TFriendList& friends) {
    std::vector<FriendState> states;
    for (int i = 0; i < friends.Count(); ++i)
        states.emplace_back(friends[i].Name, friends[i].Id, friends[i].Posts, friends[i].NewPosts);
    return states;
}

} // namespace

// News

int CliApp::Check(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"comments", "kmail", "friends", "quiet", "json"});
    ExpectPositional(parsed, 0, 0, "check");
    const bool quiet = parsed.Flag("quiet");
    const bool json = parsed.Flag("json");
    LogIn();
    TMyParams& params = *Session->MyParams;
    std::uint8_t kinds = 0;
    if (!parsed.Flag("comments") && !parsed.Flag("kmail") && !parsed.Flag("friends")) {
        kinds = CheckKinds(params);
    } else {
        kinds =
            static_cast<std::uint8_t>((parsed.Flag("comments") ? ckComments : 0) |
                                      (parsed.Flag("kmail") ? ckKMail : 0) | (parsed.Flag("friends") ? ckFriends : 0));
    }

    const std::optional<CheckNews> news = RunCheck(kinds);
    if (!news)
        return 1;
    if (json) {
        const std::string document = NewsJson(*news, quiet);
        if (!document.empty())
            PrintJson(document);
    } else {
        PrintOut(NewsText(*news, quiet));
    }
    return 0;
}

std::optional<CheckNews> CliApp::RunCheck(std::uint8_t kinds) {
    TMyParams& params = *Session->MyParams;
    TKMailBox& box = *Session->KMailBox;
    int inboxBefore = box.Inbox.Count();
    int contactsBefore = box.Contacts.Count();
    const std::vector<FriendState> friendsBefore = FriendStates(params.Friends);
    // What a friend had unread before: news are the entries this check added.
    std::map<std::string, int> unreadBefore;
    for (int i = 0; i < params.Friends.Count(); ++i)
        unreadBefore[params.Friends[i].Name] = params.Friends[i].NewPosts;
    CliActivityBar bar;
    TCheckThread thread(Host, params, *Session->CommentList, box, kinds, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    // Most checks bring no letter: the mailbox is read only for those that do.
    thread.ReadMailBox = [&] {
        MailBox();
        inboxBefore = box.Inbox.Count();
        contactsBefore = box.Contacts.Count();
    };
    thread.Resume();
    thread.WaitFor();
    // The thread has written the comments and letters it added, before the
    // service was told; the friends' counters live in user.cfg, written here. A
    // write the thread could not make is left to Finish, as a logout would.
    if (FriendStates(params.Friends) != friendsBefore)
        Unsaved |= kSettingsFile;
    if (!thread.Failure.empty() || !thread.FatalMessage().empty()) {
        if (Session->CommentList->NewCount() > 0)
            Unsaved |= kCommentsFile;
        if (box.Inbox.Count() != inboxBefore || box.Contacts.Count() != contactsBefore)
            Unsaved |= kMailFile;
    }
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    // A failed or refused check prints nothing on stdout: a script must not read
    // "0 new" there, and cron hears of it.
    if (!thread.Refusal.empty()) {
        PrintErr(Cp("Проверка не выполнена: ") + thread.Refusal + "\n");
        return std::nullopt;
    }
    if (!thread.Failure.empty()) {
        PrintErr(Cp("Проверка прервана: ") + thread.Failure + "\n");
        return std::nullopt;
    }

    // What this check added; the comments kept before are listed by "comments".
    CheckNews news;
    news.Kinds = kinds;
    if (kinds & ckComments)
        news.Comments = Session->CommentList->NewComments();
    if (kinds & ckKMail)
        for (int i = box.Inbox.Count() - 1; i >= inboxBefore; --i)
            news.Letters.push_back({box.Inbox[i]->From, box.Inbox[i]->Title});
    for (int i = 0; i < params.Friends.Count(); ++i) {
        const TFriend& item = params.Friends[i];
        news.UnreadTotal += std::max(0, item.NewPosts);
        if (item.NewPosts > 0)
            news.Friends.push_back({item.Name, item.NewPosts});
        const auto before = unreadBefore.find(item.Name);
        if (item.NewPosts > (before == unreadBefore.end() ? 0 : before->second))
            news.FriendsGrew = true;
    }
    news.FriendsGrew = news.FriendsGrew && (kinds & ckFriends);
    return news;
}

int CliApp::Comments(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json", "clear"});
    ExpectPositional(parsed, 0, 0, "comments");
    if (parsed.Flag("json") && parsed.Flag("clear"))
        throw UsageError("comments: --json belongs to the listing");
    LogIn();
    TCommentList& list = *Session->CommentList;
    if (parsed.Flag("clear")) {
        list.Clear();
        list.Save();
        return 0;
    }
    const std::vector<TComment> comments = list.Snapshot();
    if (parsed.Flag("json")) {
        PrintJson(JsonObject().Raw("comments", CommentsJson(comments)).Str());
        return 0;
    }
    for (const TComment& c : comments)
        PrintOut(CommentLine(c));
    return 0;
}
