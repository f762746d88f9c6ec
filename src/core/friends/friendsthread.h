#pragma once

#include "core/friends/friendlist.h"
#include "core/net/http.h"

#include <string>
#include <string_view>
#include <vector>

class TMyParams;

// The friend list's one exchange with the service ("getfriends"): fetch the list,
// or send a new one (logins one per line) and take back what the service then
// holds. On success the target's Friends become the service's list, every
// NewPosts 0; on failure one message box says why and the list stays as it was.
//
// The list is replaced on the main thread (through Synchronize), after the reply
// has passed its checks, so it never changes under the views or the news check.
class TFriendsThread : public THTTPRequest {
public:
    // login and password are the ones to send (the settings dialog's current
    // fields, maybe not saved yet). listText is sent unless fetchOnly. The target
    // must outlive the thread.
    TFriendsThread(Host& host, TMyParams& target, std::string login, std::string password, bool fetchOnly,
                   std::string listText, TConnectionSettings connection);

    bool FetchOnly;
    std::string ListText;

    // The friends of a reply's friends element, in its order, NewPosts 0. Raises
    // "Не удалось получить список друзей с сервера: неизвестная ошибка" unless the
    // element has a count and that many friends, each with a valid login.
    static std::vector<TFriend> ReadFriends(std::string_view friends);

protected:
    void Execute() override;

private:
    void Run();

    TMyParams& Target;
    std::string Login;
    std::string Password;
};
