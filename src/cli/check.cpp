// The check command: one news check, and what it brought; the kept comments.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/json.h"
#include "cli/listing.h"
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

namespace {

// One comment in a listing and in a --json document, the same for check and comments.
std::string CommentLine(const TComment& c) {
    return "  " + ListingField(c.CommentDate) + " " + ListingField(c.CommentTime) + "\t" + ListingField(c.UserName) +
           "\t" + ListingField(c.CommentText) + "\t" + ListingField(c.Url) + "\n";
}

std::string CommentsJson(const std::vector<TComment>& comments) {
    std::vector<std::string> items;
    for (const TComment& c : comments)
        items.push_back(JsonObject()
                            .Text("date", c.CommentDate)
                            .Text("time", c.CommentTime)
                            .Text("user", c.UserName)
                            .Text("text", c.CommentText)
                            .Text("url", c.Url)
                            .Text("post", c.PostText)
                            .Str());
    return JsonArray(items);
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
        kinds = static_cast<std::uint8_t>((params.CheckComments ? ckComments : 0) | (params.CheckKMail ? ckKMail : 0) |
                                          (params.CheckFriends ? ckFriends : 0));
    } else {
        kinds =
            static_cast<std::uint8_t>((parsed.Flag("comments") ? ckComments : 0) |
                                      (parsed.Flag("kmail") ? ckKMail : 0) | (parsed.Flag("friends") ? ckFriends : 0));
    }

    TKMailBox& box = *Session->KMailBox;
    const int inboxBefore = box.Inbox.Count();
    // What a friend had unread before: news are the entries this check added.
    std::map<std::string, int> unreadBefore;
    for (int i = 0; i < params.Friends.Count(); ++i)
        unreadBefore[params.Friends[i].Name] = params.Friends[i].NewPosts;
    UserChanged = true;
    CliActivityBar bar;
    TCheckThread thread(Host, params, *Session->CommentList, box, kinds, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    // A failed or refused check prints nothing on stdout: a script must not read
    // "0 new" there, and cron hears of it.
    if (!thread.Refusal.empty()) {
        PrintErr(Cp("Проверка не выполнена: ") + thread.Refusal + "\n");
        return 1;
    }
    if (!thread.Failure.empty()) {
        PrintErr(Cp("Проверка прервана: ") + thread.Failure + "\n");
        return 1;
    }

    // What this check added; the comments kept before are listed by "comments".
    const std::vector<TComment> comments =
        (kinds & ckComments) ? Session->CommentList->NewComments() : std::vector<TComment>();
    const int added = (kinds & ckKMail) ? box.Inbox.Count() - inboxBefore : 0;
    bool friendsGrew = false;
    long long unreadTotal = 0;
    for (int i = 0; i < params.Friends.Count(); ++i) {
        const TFriend& item = params.Friends[i];
        unreadTotal += std::max(0, item.NewPosts);
        const auto before = unreadBefore.find(item.Name);
        if (item.NewPosts > (before == unreadBefore.end() ? 0 : before->second))
            friendsGrew = true;
    }
    friendsGrew = friendsGrew && (kinds & ckFriends);
    // --quiet: only what this check brought, and nothing at all without news, so
    // that cron mails only then. Errors still go to stderr.
    const bool showComments = (kinds & ckComments) && (!quiet || !comments.empty());
    const bool showLetters = (kinds & ckKMail) && (!quiet || added > 0);
    const bool showFriends = (kinds & ckFriends) && (!quiet || friendsGrew);

    if (json) {
        if (!quiet || showComments || showLetters || showFriends) {
            JsonObject document;
            if (kinds & ckComments)
                document.Raw("comments", CommentsJson(comments));
            if (kinds & ckKMail) {
                std::vector<std::string> items;
                for (int n = 1; n <= added; ++n) {
                    const TLetter& letter = *box.Inbox[box.Inbox.Count() - n];
                    items.push_back(
                        JsonObject().Number("number", n).Text("from", letter.From).Text("title", letter.Title).Str());
                }
                document.Raw("letters", JsonArray(items));
            }
            if (kinds & ckFriends) {
                std::vector<std::string> items;
                for (int i = 0; i < params.Friends.Count(); ++i)
                    if (params.Friends[i].NewPosts > 0)
                        items.push_back(JsonObject()
                                            .Text("name", params.Friends[i].Name)
                                            .Number("newEntries", params.Friends[i].NewPosts)
                                            .Str());
                document.Raw("friends", JsonArray(items));
            }
            PrintJson(document.Str());
        }
    } else {
        if (showComments) {
            PrintOut(Cp("Новые комментарии: ") + Number(static_cast<long long>(comments.size())) + "\n");
            for (const TComment& c : comments)
                PrintOut(CommentLine(c));
        }
        if (showLetters) {
            PrintOut(Cp("Новые письма: ") + Number(added) + "\n");
            // Numbered as the inbox listing numbers them: the newest is 1.
            for (int n = 1; n <= added; ++n) {
                const TLetter& letter = *box.Inbox[box.Inbox.Count() - n];
                PrintOut("  " + Number(n) + "\t" + ListingField(letter.From) + "\t" + ListingField(letter.Title) +
                         "\n");
            }
        }
        if (showFriends) {
            PrintOut(Cp("Новые записи друзей: ") + Number(unreadTotal) + "\n");
            for (int i = 0; i < params.Friends.Count(); ++i)
                if (params.Friends[i].NewPosts > 0)
                    PrintOut("  " + ListingField(params.Friends[i].Name) + "\t" + Number(params.Friends[i].NewPosts) +
                             "\n");
        }
    }
    return 0;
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
