// The friends command: the list, its exchange with the service, read marks.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"

namespace {

// Prints one tab-separated line per friend (name, id, entries, new entries), or one JSON object
// holding a friends array.
void PrintFriends(const TFriendList& friends, bool json) {
    if (json) {
        std::vector<std::string> items;
        for (int i = 0; i < friends.Count(); ++i)
            items.push_back(JsonObject()
                                .Text("name", friends[i].Name)
                                .Number("id", friends[i].Id)
                                .Number("entries", friends[i].Posts)
                                .Number("newEntries", friends[i].NewPosts)
                                .Str());
        PrintJson(JsonObject().Raw("friends", JsonArray(items)).Str());
        return;
    }
    for (int i = 0; i < friends.Count(); ++i)
        PrintOut(ListingField(friends[i].Name) + "\t" + Number(friends[i].Id) + "\t" + Number(friends[i].Posts) + "\t" +
                 Number(friends[i].NewPosts) + "\n");
}

// Folds the unread count into the read one. For example, Posts 10 and NewPosts 3 become 13 and 0.
void MarkRead(TFriend& item) {
    item.Posts += item.NewPosts;
    item.NewPosts = 0;
}

} // namespace

int CliApp::Friends(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"empty", "json"});
    const std::string action = parsed.Positional.empty() ? "" : parsed.Positional[0];
    // The action sets how many positional words are allowed. The bare listing, fetch and read-all
    // take none beyond the action, read takes exactly the friend's name, and send takes none.
    if (action.empty() || action == "fetch" || action == "read-all")
        ExpectPositional(parsed, 0, 1, "friends");
    else if (action == "read")
        ExpectPositional(parsed, 2, 2, "friends read");
    else if (action == "send")
        ExpectPositional(parsed, 1, 1, "friends send");
    else
        throw UsageError("friends: unknown action " + action);
    if (parsed.Flag("empty") && action != "send")
        throw UsageError("--empty belongs to friends send");
    const bool json = parsed.Flag("json");
    if (json && (action == "read" || action == "read-all"))
        throw UsageError("--json belongs to friends, friends fetch and friends send");

    LogIn();
    TMyParams& params = *Session->MyParams;
    if (action.empty()) {
        PrintFriends(params.Friends, json);
        return 0;
    }
    if (action == "read") {
        const std::string name = FromArg(parsed.Positional[1]);
        // Only the first friend whose stored name equals the argument is marked.
        for (int i = 0; i < params.Friends.Count(); ++i) {
            if (params.Friends[i].Name != name)
                continue;
            MarkRead(params.Friends[i]);
            Unsaved |= kSettingsFile;
            // The friend's journal address is printed after marking, so the caller can open what
            // was marked read.
            PrintOut(ServiceBaseAddress() + "/journal.php?userid=" + Number(params.Friends[i].Id) + "\n");
            return 0;
        }
        throw Exception(Cp("Друг ") + name + Cp(" не найден"));
    }
    if (action == "read-all") {
        for (int i = 0; i < params.Friends.Count(); ++i)
            MarkRead(params.Friends[i]);
        Unsaved |= kSettingsFile;
        PrintOut(ServiceBaseAddress() + "/journal.php?action=friends&login=" + params.Login + "\n");
        return 0;
    }

    std::string list;
    if (action == "send") {
        list = ReadTextFromStdin();
        // A list of only whitespace is refused unless --empty is given. The error says such a list
        // would remove every friend.
        if (list.find_first_not_of(" \t\r\n") == std::string::npos && !parsed.Flag("empty"))
            throw UsageError("friends send: the list on stdin is empty; pass --empty to remove every friend");
    }
    // The host's failure count is taken before the exchange, so only boxes shown during it count.
    const int failures = Host.Failures;
    // user.cfg is marked unsaved before the thread runs, so Finish writes it even when the
    // exchange fails partway.
    Unsaved |= kSettingsFile;
    CliActivityBar bar;
    // The list is empty for fetch; for send it is the text read from stdin.
    TFriendsThread thread(Host, params, params.Login, params.Password, action == "fetch", list,
                          TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    // An error or warning box during the exchange gives status 1, and nothing is listed on stdout.
    if (Host.Failures > failures)
        return 1;
    PrintFriends(params.Friends, json);
    return 0;
}
