/*
 * Integration tests run TCheckThread and TFriendsThread against a PhpService fixture whose Admin
 * commands create users, entries, comments and letters. The fixture points the global service host
 * at that service and creates three users. It keeps anna's params, comment list and mailbox as
 * files in a TempXdg directory. Each test sets up data with Admin, runs a thread through Resume
 * and WaitFor, and then checks what was stored locally, what InlineHost recorded and what is left
 * on the service.
 */
#include "core/friends/friendsthread.h"
#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/phpservice.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Strips only trailing CR and LF, so Admin output such as a new id can be parsed or passed to
// later commands.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class CheckServiceTest : public ::testing::Test {
protected:
    // The service address is global; leave it as it was found.
    void TearDown() override { SetServiceHost(SavedHost); }
    void SetUp() override {
        SavedHost = ServiceHost();
        SetServiceHost(Service.HostPort());
        Service.Admin({"add-user", "anna", "anna"});
        // add-user prints the new user's id, which later checks compare against.
        BorisId = std::stoi(Trimmed(Service.Admin({"add-user", "boris", "boris"})));
        VeraId = std::stoi(Trimmed(Service.Admin({"add-user", "vera", "vera"})));
        Params.Login = "anna";
        Params.Password = "anna";
    }

    // Runs one news check of every kind for anna; returns its failure text.
    std::string CheckNews() {
        // The flags are combined, so one run checks comments, friends and letters.
        TCheckThread thread(Host, Params, Comments, Box, ckComments | ckFriends | ckKMail,
                            TConnectionSettings::Direct());
        thread.Resume();
        thread.WaitFor();
        // Empty when the check succeeded.
        return thread.Failure;
    }

    void SyncFriends(const std::string& password, bool fetchOnly, const std::string& list) {
        TFriendsThread thread(Host, Params, "anna", password, fetchOnly, list, TConnectionSettings::Direct());
        thread.Resume();
        thread.WaitFor();
    }

    PhpService Service;
    std::string SavedHost;
    // Declared before Params, Comments and Box, which are built from paths under Xdg.Dir and so
    // need it to exist first.
    TempXdg Xdg;
    TMyParams Params{"anna", Xdg.Dir.File("user.cfg")};
    TCommentList Comments{Xdg.Dir.File("comments.bin")};
    TKMailBox Box{"anna", Xdg.Dir.File("kmail.bin")};
    InlineHost Host;
    int BorisId = 0;
    int VeraId = 0;
};

TEST_F(CheckServiceTest, CheckBringsCommentsLettersAndFriendTotalsOnce) {
    // The printed entry id is used both for the comment and for the URL check below.
    const std::string entry = Trimmed(Service.Admin({"add-entry", "anna", "Day", "[B]Long[/B] day"}));
    Service.Admin({"add-comment", entry, "boris", "Nice"});
    Service.Admin({"send-letter", "boris", "anna", "Привет", "Как дела?"});
    Service.Admin({"add-entry", "boris", "One", "first"});
    Service.Admin({"add-entry", "boris", "Two", "second"});
    Service.Admin({"befriend", "anna", "boris"});
    // boris is added with zero counts, so both of his entries should show up as new posts.
    Params.Friends.AddCopy({"boris", BorisId, 0, 0});
    Params.KMDeleteFromServer = true;
    Params.KMAutoAddContact = true;

    EXPECT_EQ(CheckNews(), "");

    ASSERT_EQ(Comments.GetCount(), 1);
    const TComment comment = Comments.Snapshot()[0];
    // The check stripped the bracketed bold markup from the entry text.
    EXPECT_EQ(comment.PostText, "Long day");
    EXPECT_EQ(comment.CommentText, "Nice");
    EXPECT_EQ(comment.UserName, "boris");
    EXPECT_NE(comment.Url.find("/journal.php?entry=" + entry), std::string::npos);

    ASSERT_EQ(Box.Inbox.Count(), 1);
    EXPECT_EQ(Box.Inbox[0]->Title, Cp("Привет"));
    EXPECT_EQ(Box.Inbox[0]->Text, Cp("Как дела?"));
    EXPECT_EQ(Box.Inbox[0]->From, "boris");
    EXPECT_EQ(Box.Inbox[0]->To, "anna");
    EXPECT_GT(Box.Inbox[0]->Id, 0);
    // Only a plausibility bound on the time the letter was sent.
    EXPECT_GT(Box.Inbox[0]->TimeSent, EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    // KMAutoAddContact added the sender to the contacts.
    EXPECT_EQ(Box.Contacts.Strings(), std::vector<std::string>{"boris"});
    // Confirmed with dodelete: gone from the service.
    EXPECT_EQ(Service.Admin({"list-letters", "anna"}), "");

    EXPECT_EQ(Params.Friends[0].NewPosts, 2);

    // Nothing is reported twice; the comment is kept and the counters stay until
    // marked read.
    EXPECT_EQ(CheckNews(), "");
    // The second check adds nothing, and the stored comment is no longer counted as new.
    EXPECT_EQ(Comments.GetCount(), 1);
    EXPECT_EQ(Comments.NewCount(), 0);
    // The next start finds it where the check wrote it.
    TCommentList restarted(Comments.FileName());
    restarted.Load();
    ASSERT_EQ(restarted.GetCount(), 1);
    EXPECT_EQ(restarted.Item(0).CommentText, "Nice");
    EXPECT_EQ(Box.Inbox.Count(), 1);
    EXPECT_EQ(Params.Friends[0].NewPosts, 2);
}

TEST_F(CheckServiceTest, LetterSentByOneUserReachesAnotherOnce) {
    // With deletion off, the letter is only marked received on the service.
    Params.KMDeleteFromServer = false;
    Service.Admin({"send-letter", "vera", "anna", "Subject", "Line 1\r\nLine 2"});

    EXPECT_EQ(CheckNews(), "");
    ASSERT_EQ(Box.Inbox.Count(), 1);
    EXPECT_EQ(Box.Inbox[0]->From, "vera");
    // CR LF inside the letter text is kept as sent.
    EXPECT_EQ(Box.Inbox[0]->Text, "Line 1\r\nLine 2");
    // Only marked received: still on the service, not reported again.
    EXPECT_NE(Service.Admin({"list-letters", "anna"}).find("received=1"), std::string::npos);

    EXPECT_EQ(CheckNews(), "");
    EXPECT_EQ(Box.Inbox.Count(), 1);

    // Turning deletion on again affects only the letters fetched from now on.
    Params.KMDeleteFromServer = true;
    Service.Admin({"send-letter", "boris", "anna", "Second", "text"});
    EXPECT_EQ(CheckNews(), "");
    ASSERT_EQ(Box.Inbox.Count(), 2);
    EXPECT_EQ(Box.Inbox[1]->Title, "Second");
    EXPECT_EQ(CheckNews(), "");
    EXPECT_EQ(Box.Inbox.Count(), 2);
}

TEST_F(CheckServiceTest, FriendListSentThenFetched) {
    Service.Admin({"add-entry", "vera", "A", "a"});
    // Sending the list fills in each friend's id and post total from the service.
    SyncFriends("anna", false, "boris\r\nvera\r\n");
    EXPECT_TRUE(Host.MessageBoxes.empty());
    ASSERT_EQ(Params.Friends.Count(), 2);
    EXPECT_EQ(Params.Friends[0].Name, "boris");
    EXPECT_EQ(Params.Friends[0].Id, BorisId);
    EXPECT_EQ(Params.Friends[1].Name, "vera");
    EXPECT_EQ(Params.Friends[1].Id, VeraId);
    EXPECT_EQ(Params.Friends[1].Posts, 1);

    Params.Friends.Clear();
    // fetchOnly with an empty list rebuilds the cleared local list from the service.
    SyncFriends("anna", true, "");
    EXPECT_TRUE(Host.MessageBoxes.empty());
    ASSERT_EQ(Params.Friends.Count(), 2);
    EXPECT_EQ(Params.Friends[1].Name, "vera");
    EXPECT_NE(Service.Admin({"list-friends", "anna"}).find("login=vera"), std::string::npos);

    // The fetched totals are the baseline of the news check.
    Service.Admin({"add-entry", "vera", "B", "b"});
    EXPECT_EQ(CheckNews(), "");
    // After the check vera comes first, and her NewPosts of 1 counts only the entry added after
    // the fetch.
    EXPECT_EQ(Params.Friends[0].Name, "vera");
    EXPECT_EQ(Params.Friends[0].NewPosts, 1);
}

TEST_F(CheckServiceTest, WrongPasswordShowsTheServicesReason) {
    // A local entry that a failed sync must leave untouched.
    Params.Friends.AddCopy({"kept", 1, 2, 3});
    SyncFriends("wrong", false, "boris");
    ASSERT_EQ(Host.MessageBoxes.size(), 1u);
    EXPECT_EQ(Host.MessageBoxes[0].Text, Cp("Не удалось отправить список на сервер: Неверный логин или пароль"));
    EXPECT_EQ(Host.MessageBoxes[0].Caption, Cp("Ошибка"));
    EXPECT_EQ(Host.MessageBoxes[0].Icon, miError);
    ASSERT_EQ(Params.Friends.Count(), 1);
    EXPECT_EQ(Params.Friends[0].Name, "kept");
    // Nothing reached the service either.
    EXPECT_EQ(Service.Admin({"list-friends", "anna"}), "");
}

} // namespace
