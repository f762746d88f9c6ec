// The check command: one news check, and what it brought.

#include "cli/app.h"

#include "cli/args.h"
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

// News

int CliApp::Check(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"comments", "kmail", "friends"});
    ExpectPositional(parsed, 0, 0, "check");
    LogIn();
    TMyParams& params = *Session->MyParams;
    std::uint8_t kinds = 0;
    if (parsed.Flags.empty()) {
        kinds = static_cast<std::uint8_t>((params.CheckComments ? ckComments : 0) | (params.CheckKMail ? ckKMail : 0) |
                                          (params.CheckFriends ? ckFriends : 0));
    } else {
        kinds =
            static_cast<std::uint8_t>((parsed.Flag("comments") ? ckComments : 0) |
                                      (parsed.Flag("kmail") ? ckKMail : 0) | (parsed.Flag("friends") ? ckFriends : 0));
    }

    TKMailBox& box = *Session->KMailBox;
    const int inboxBefore = box.Inbox.Count();
    UserChanged = true;
    CliActivityBar bar;
    TCheckThread thread(Host, params, *Session->CommentList, box, kinds, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();

    if (kinds & ckComments) {
        const std::vector<TComment> comments = Session->CommentList->Snapshot();
        PrintOut(Cp("Новые комментарии: ") + Number(static_cast<long long>(comments.size())) + "\n");
        for (const TComment& c : comments)
            PrintOut("  " + c.CommentDate + " " + c.CommentTime + "\t" + c.UserName + "\t" + Escape(c.CommentText) +
                     "\t" + c.Url + "\n");
    }
    if (kinds & ckKMail) {
        const int added = box.Inbox.Count() - inboxBefore;
        PrintOut(Cp("Новые письма: ") + Number(added) + "\n");
        // Numbered as the inbox listing numbers them: the newest is 1.
        for (int n = 1; n <= added; ++n) {
            const TLetter& letter = *box.Inbox[box.Inbox.Count() - n];
            PrintOut("  " + Number(n) + "\t" + letter.From + "\t" + Escape(letter.Title) + "\n");
        }
    }
    if (kinds & ckFriends) {
        long long total = 0;
        for (int i = 0; i < params.Friends.Count(); ++i)
            total += std::max(0, params.Friends[i].NewPosts);
        PrintOut(Cp("Новые записи друзей: ") + Number(total) + "\n");
        for (int i = 0; i < params.Friends.Count(); ++i)
            if (params.Friends[i].NewPosts > 0)
                PrintOut("  " + params.Friends[i].Name + "\t" + Number(params.Friends[i].NewPosts) + "\n");
    }
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    if (!thread.Failure.empty()) {
        PrintErr(Cp("Проверка прервана: ") + thread.Failure + "\n");
        return 1;
    }
    return 0;
}
