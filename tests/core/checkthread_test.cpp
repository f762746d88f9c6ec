/*
 * Tests TCheckThread, the worker that sends one checkmessages request for the kinds asked for and
 * parses the reply. It merges comments into the comment list, letters into the mailbox and
 * new-entry counts into the friend list. When letters came, it then sends a kmdoreceived
 * confirmation with their ids. Each check runs against a FakeServer that answers every connection
 * with the same body, and Check returns the fields of each request, so the request count shows
 * whether a confirmation went out. Later tests swap the host to act as the window between the
 * worker's steps, and the last ones hold ParseCheckReply against a plain element-by-element
 * reading.
 */
#include "core/news/checkthread.h"

#include "core/entries/sendthread.h"
#include "core/net/reply.h"
#include "core/net/servicehost.h"
#include "core/net/tagindex.h"
#include "core/settings/params.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/fakeserver.h"
#include "support/multipart.h"
#include "support/recordingbar.h"
#include "support/tempdir.h"
#include "support/watchinghost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Wraps value in an element called name with no escaping: El("id", "7") is <id>7</id>.
std::string El(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// One numbered postN element of the comments section. Its url ends with #commentN, so posts with a
// different i have a different address.
std::string Post(int i, const std::string& postText, const std::string& commentText, const std::string& user) {
    return El("post" + std::to_string(i), El("posttext", postText) + El("commenttext", commentText) +
                                              El("url", "http://h/journal.php?entry=1#comment" + std::to_string(i)) +
                                              El("commentdate", "05.03.2004") + El("commenttime", "09:07") +
                                              El("username", user));
}

// One numbered messageJ element of the kmail section; the text is built from the title, so equal
// titles give equal texts.
std::string Message(int j, int id, const std::string& title, const std::string& timestr, const std::string& from) {
    return El("message" + std::to_string(j), El("id", std::to_string(id)) + El("title", title) +
                                                 El("text", "text " + title) + El("timestr", timestr) +
                                                 El("from", from));
}

// The parts of the store the host snapshots: counts of comments, inbox letters and contacts, and
// each friend's new-entry counter; == compares all of them.
struct StoreState {
    int Comments = 0;
    int Inbox = 0;
    int Contacts = 0;
    std::vector<std::int32_t> NewPosts;
    bool operator==(const StoreState& o) const {
        return Comments == o.Comments && Inbox == o.Inbox && Contacts == o.Contacts && NewPosts == o.NewPosts;
    }
};

class CheckThreadTest : public ::testing::Test {
protected:
    // The service address is global; leave it as it was found.
    void TearDown() override { SetServiceHost(SavedHost); }
    void SetUp() override {
        SavedHost = ServiceHost();
        Params.Login = "anna";
        Params.Password = "secret";
        // Reads the fixture's own lists, so each snapshot sees whatever the thread has changed so
        // far.
        Host.State = [this] {
            StoreState s;
            s.Comments = Comments.GetCount();
            s.Inbox = Box.Inbox.Count();
            s.Contacts = Box.Contacts.Count();
            for (const TFriend& f : Params.Friends.Items)
                s.NewPosts.push_back(f.NewPosts);
            return s;
        };
    }

    // One check against a server that answers every connection with body;
    // returns the fields of each request the server got.
    std::vector<Fields> Check(const std::string& body, std::uint8_t kinds = ckComments | ckFriends | ckKMail) {
        // The server closes each connection after its reply, so a confirmation, if one is sent,
        // comes on a new connection and gets the same body.
        FakeServer server(HttpReply(body), FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        Run(kinds);
        std::vector<Fields> requests;
        for (const std::string& request : server.Requests())
            requests.push_back(FieldsOf(request));
        return requests;
    }

    void Run(std::uint8_t kinds) {
        TCheckThread thread(Host, Params, Comments, Box, kinds, TConnectionSettings::Direct());
        thread.TimeoutMs = 5000;
        thread.ReadMailBox = ReadMailBox;
        // Resume starts the worker and WaitFor blocks until it has ended; only then are Failure
        // and Refusal copied.
        thread.Resume();
        thread.WaitFor();
        Host.CheckEnd();
        Failure = thread.Failure;
        Refusal = thread.Refusal;
        // A fatal message means the worker stopped abnormally; no test here expects one.
        EXPECT_TRUE(thread.FatalMessage().empty()) << thread.FatalMessage();
    }

    std::string SavedHost;
    TempXdg Xdg;
    TMyParams Params{"anna", Xdg.Dir.File("user.cfg")};
    TCommentList Comments{Xdg.Dir.File("comments.bin")};
    TKMailBox Box{"anna", Xdg.Dir.File("kmail.bin")};
    WatchingHost<StoreState> Host;
    std::string Failure;
    std::string Refusal;
    std::function<void()> ReadMailBox;
};

// Kinds 0 still sends checkmessages with login and password. Each kind asked for adds its flag set
// to 1, in the order comments, kmail, friends.
TEST_F(CheckThreadTest, AsksForTheKindsGivenInOrder) {
    struct Case {
        std::uint8_t Kinds;
        std::vector<std::string> Extra;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {ckComments, {"checkcomments"}},
        {ckFriends, {"checkfriends"}},
        {ckComments | ckFriends | ckKMail, {"checkcomments", "checkkmail", "checkfriends"}},
    };
    for (const Case& c : cases) {
        const std::vector<Fields> requests = Check("<body></body>", c.Kinds);
        // One request only: the body holds no letters, so nothing is confirmed.
        ASSERT_EQ(requests.size(), 1u);
        Fields expected = {{"action", "checkmessages"}, {"login", "anna"}, {"password", "secret"}};
        for (const std::string& name : c.Extra)
            expected.emplace_back(name, "1");
        EXPECT_EQ(requests[0], expected) << int(c.Kinds);
    }
}

TEST_F(CheckThreadTest, TheSettingsChooseTheKinds) {
    const struct {
        bool Comments, KMail, Friends;
        std::uint8_t Kinds;
    } cases[] = {{false, false, false, 0},
                 {true, false, false, ckComments},
                 {false, true, false, ckKMail},
                 {false, false, true, ckFriends},
                 {true, true, true, ckComments | ckKMail | ckFriends}};
    for (const auto& c : cases) {
        Params.CheckComments = c.Comments;
        Params.CheckKMail = c.KMail;
        Params.CheckFriends = c.Friends;
        // Each setting maps to its own bit, independent of the others.
        EXPECT_EQ(int(c.Kinds), int(CheckKinds(Params))) << int(c.Kinds);
    }
}

TEST_F(CheckThreadTest, CommentsJoinTheKeptOnesAndTouchNothingElse) {
    Comments.Add(TComment{"old", "old", "", "", "", ""});
    TLetter old;
    old.Title = "kept";
    Box.Inbox.Add(old);
    Params.Friends.AddCopy({"boris", 4, 10, 1});

    // 400 characters exceed the 300 kept for an entry text, so this one is cut.
    const std::string longText(400, 'x');
    const std::vector<Fields> requests =
        Check("<body>" +
              El("comments", El("count", "2") + Post(1, "[b]entry[/b]\r\nline", "first", "vera") +
                                 Post(2, longText, "second", "boris")) +
              "</body>");

    EXPECT_EQ(requests.size(), 1u); // no confirmation without letters
    ASSERT_EQ(Comments.GetCount(), 3);
    EXPECT_EQ(Comments.NewCount(), 2);
    const std::vector<TComment> got = Comments.Snapshot();
    EXPECT_EQ(got[0].PostText, "old");
    // The [b] markup is dropped, and CR and LF each become a space, giving two spaces.
    EXPECT_EQ(got[1].PostText, "entry  line");
    EXPECT_EQ(got[1].CommentText, "first");
    EXPECT_EQ(got[1].Url, "http://h/journal.php?entry=1#comment1");
    EXPECT_EQ(got[1].CommentDate, "05.03.2004");
    EXPECT_EQ(got[1].CommentTime, "09:07");
    EXPECT_EQ(got[1].UserName, "vera");
    // 300 x's plus "..." from the 400-character entry text.
    EXPECT_EQ(got[2].PostText, std::string(300, 'x') + "...");
    // On disk before the check ended: the service will not report them again.
    TCommentList saved(Comments.FileName());
    saved.Load();
    EXPECT_EQ(saved.GetCount(), 3);
    ASSERT_EQ(Box.Inbox.Count(), 1);
    EXPECT_EQ(Box.Inbox[0]->Title, "kept");
    // The reply has no friends section, so boris keeps his NewPosts of 1.
    EXPECT_EQ(Params.Friends[0].NewPosts, 1);
    EXPECT_TRUE(Failure.empty());
    EXPECT_EQ(Host.OutsideChanges, 0);
}

TEST_F(CheckThreadTest, OnlyThePresentNumberedElementsMakeItems) {
    // post10 must not be taken for post1, nor post1 for a missing post2: a count
    // larger than the items that follow makes only those that are there.
    Check("<body>" + El("comments", El("count", "2") + Post(10, "ten", "ten", "x") + Post(1, "one", "c1", "vera")) +
          "</body>");
    // The count is 2, but only post1 is present and post10 is a different element, so exactly one
    // comment.
    ASSERT_EQ(Comments.GetCount(), 1);
    EXPECT_EQ(Comments.Snapshot()[0].PostText, "one");
    EXPECT_TRUE(Failure.empty());
}

TEST_F(CheckThreadTest, LettersGoToInboxAndAreConfirmedWithDeleteBeforeLogin) {
    // Both options on: the confirmation carries dodelete=1, and senders not yet in Contacts are
    // added.
    Params.KMDeleteFromServer = true;
    Params.KMAutoAddContact = true;
    // Vera is a contact already, under other case, so the letter from vera adds no second entry.
    Box.Contacts.Add("Vera");
    const std::vector<Fields> requests =
        Check("<body>" +
              El("kmail", El("count", "2") + Message(1, 7, "hello", "05.03.2004 09:07:00", "boris") +
                              Message(2, 9, Cp("Привет"), "06.03.2004 10:00:30", "vera")) +
              "</body>");

    ASSERT_EQ(Box.Inbox.Count(), 2);
    const TLetter& first = *Box.Inbox[0];
    EXPECT_EQ(first.Id, 7);
    EXPECT_EQ(first.Title, "hello");
    EXPECT_EQ(first.Text, "text hello");
    EXPECT_EQ(first.From, "boris");
    // To is the login the thread was given; the reply holds no recipient.
    EXPECT_EQ(first.To, "anna");
    EXPECT_EQ(first.Read, 0);
    // The timestr 05.03.2004 09:07:00 is read as day.month.year hours:minutes:seconds.
    EXPECT_EQ(first.TimeSent, EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    EXPECT_EQ(Box.Inbox[1]->Title, Cp("Привет"));
    EXPECT_EQ(Box.Inbox[1]->TimeSent, EncodeDateTime(2004, 3, 6, 10, 0, 30, 0));
    EXPECT_EQ(Box.Contacts.Strings(), (std::vector<std::string>{"boris", "Vera"}));

    ASSERT_EQ(requests.size(), 2u);
    const Fields expected = {
        {"action", "kmdoreceived"}, {"dodelete", "1"}, {"login", "anna"}, {"password", "secret"}, {"idlist", "7,9,0"}};
    EXPECT_EQ(requests[1], expected);
    EXPECT_EQ(Host.OutsideChanges, 0);
}

// With dodelete the service forgets a confirmed letter, so it must be on disk first.
TEST_F(CheckThreadTest, ReceivedLettersAreSavedBeforeTheyAreConfirmed) {
    const std::string body =
        "<body>" + El("kmail", El("count", "1") + Message(1, 15, "t", "05.03.2004 09:07:00", "boris")) + "</body>";
    Check(body);
    // A fresh load of the file proves the letter was saved to disk, not only kept in memory.
    TKMailBox onDisk{"anna", Box.FileName};
    onDisk.Load();
    ASSERT_EQ(onDisk.Inbox.Count(), 1);
    EXPECT_EQ(onDisk.Inbox[0]->Id, 15);

    // A store that cannot be saved: the letters are not confirmed, the service keeps them.
    TKMailBox unsavable{"anna", Xdg.Dir.File("no/such/folder/kmail.bin")};
    FakeServer server(HttpReply(body), FakeServer::Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    TCheckThread thread(Host, Params, Comments, unsavable, ckKMail, TConnectionSettings::Direct());
    thread.TimeoutMs = 5000;
    thread.Resume();
    thread.WaitFor();
    Host.CheckEnd();
    EXPECT_EQ(server.Requests().size(), 1u) << "confirmed letters that were not saved";
    EXPECT_EQ(unsavable.Inbox.Count(), 1);
}

// The confirmation of a check got lost, so the service sends the same letters
// again: they are stored once, wherever the user has put them, and confirmed
// again so the service can stop.
TEST_F(CheckThreadTest, LetterDeliveredAgainIsStoredOnceAndConfirmedAgain) {
    Params.KMAutoAddContact = true;
    const std::string first = "<body>" +
                              El("kmail", El("count", "2") + Message(1, 7, "seven", "05.03.2004 09:07:00", "boris") +
                                              Message(2, 8, "eight", "05.03.2004 09:08:00", "vera")) +
                              "</body>";
    Check(first);
    ASSERT_EQ(Box.Inbox.Count(), 2);
    // The user reads letter 7 and moves letter 8 to Deleted, so the second check must find them
    // there.
    Box.Inbox[0]->Read = 1;
    Box.Deleted.Add(*Box.Inbox.Remove(Box.Inbox[1]));
    Box.Contacts.Clear();

    // Again, with a new letter, a letter without an id twice and 7 twice in one reply.
    const std::vector<Fields> requests =
        Check("<body>" +
              El("kmail", El("count", "6") + Message(1, 7, "seven", "05.03.2004 09:07:00", "boris") +
                              Message(2, 8, "eight", "05.03.2004 09:08:00", "vera") +
                              Message(3, 9, "nine", "05.03.2004 09:09:00", "gleb") +
                              Message(4, 0, "no id", "05.03.2004 09:10:00", "dina") +
                              Message(5, 0, "no id", "05.03.2004 09:10:00", "dina") +
                              Message(6, 7, "seven", "05.03.2004 09:07:00", "boris")) +
              "</body>");

    std::vector<std::string> inbox;
    for (int i = 0; i < Box.Inbox.Count(); ++i)
        inbox.push_back(Box.Inbox[i]->Title);
    // 7 and 8 are known, in Inbox or in Deleted, and 7 twice in one reply is stored once. Both
    // letters with id 0 are kept, since no id links them to anything.
    EXPECT_EQ(inbox, (std::vector<std::string>{"seven", "nine", "no id", "no id"}));
    // Read is still 1, so letter 7 was not replaced by the delivered copy.
    EXPECT_EQ(Box.Inbox[0]->Read, 1) << "the stored letter was replaced";
    EXPECT_EQ(Box.Deleted.Count(), 1);
    // Contacts were cleared; only the senders of letters actually stored are added, which leaves
    // out boris and vera.
    EXPECT_EQ(Box.Contacts.Strings(), (std::vector<std::string>{"dina", "gleb"}));
    TKMailBox onDisk{"anna", Box.FileName};
    onDisk.Load();
    EXPECT_EQ(onDisk.Inbox.Count(), 4);

    ASSERT_EQ(requests.size(), 2u);
    // Every delivered id is confirmed, duplicates and zeros included, then the closing 0.
    EXPECT_EQ(requests[1].back(), Field("idlist", "7,8,9,0,0,7,0"));
}

// The check takes the mailbox's bytes on the main thread and writes them on its
// worker. A save by the window in between (a letter written meanwhile) must not
// be undone by the check's older bytes, and the letters are still confirmed.
TEST_F(CheckThreadTest, WindowSaveBeforeTheCheckWritesIsNotUndone) {
    class SavingHost : public InlineHost {
    public:
        explicit SavingHost(TKMailBox& box)
            : Box(box) {}
        void Synchronize(const std::function<void()>& call) override {
            InlineHost::Synchronize([&] {
                const int before = Box.Inbox.Count();
                call();
                // A grown Inbox means this call added the letters; the window's save is played
                // right after it, before the worker writes.
                if (Box.Inbox.Count() > before) {
                    // What the window does next, before the worker gets to its write.
                    Box.Outbox.Add(TLetter());
                    Box.Save();
                }
            });
        }

    private:
        TKMailBox& Box;
    };

    const std::string body =
        "<body>" + El("kmail", El("count", "1") + Message(1, 15, "t", "05.03.2004 09:07:00", "boris")) + "</body>";
    FakeServer server(HttpReply(body), FakeServer::Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    SavingHost host(Box);
    TCheckThread thread(host, Params, Comments, Box, ckKMail, TConnectionSettings::Direct());
    thread.TimeoutMs = 5000;
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.Failure, "");
    // Two requests: the letters were still confirmed after the window's save.
    EXPECT_EQ(server.Requests().size(), 2u);

    TKMailBox onDisk{"anna", Box.FileName};
    onDisk.Load();
    EXPECT_EQ(onDisk.Inbox.Count(), 1);
    EXPECT_EQ(onDisk.Outbox.Count(), 1) << "the check's older bytes replaced the window's save";
}

// The check fills the mailbox's bytes and gathers its Ids over several
// synchronized calls while the window goes on changing the store in between:
// letters read, written and edited at every call, and at one call (each in
// turn) a letter moved out of Inbox, which shifts the letters behind it. What
// the check writes must be the store as it stood at its last call, and no
// letter the mailbox holds is added again.
TEST_F(CheckThreadTest, WindowChangesBetweenTheCheckStepsAreAllSaved) {
    class ActingHost : public InlineHost {
    public:
        ActingHost(TKMailBox& box, int moveAt)
            : Box(box)
            , MoveAt(moveAt) {}
        void Synchronize(const std::function<void()>& call) override {
            InlineHost::Synchronize([&] {
                // What the window did since the worker's last call, up to the call
                // that adds the letters and takes the bytes.
                if (!Saved) {
                    // Counts the synchronized calls up to and including the one that adds the new
                    // letter.
                    ++Calls;
                    if (Calls == MoveAt)
                        Box.Deleted.Add(*Box.Inbox.Remove(Box.Inbox[6]));
                    // Every call also marks one letter read, flags the last one, and edits the
                    // first Outbox letter. Every third call adds an outbox letter and a contact.
                    Box.Inbox[Calls % Box.Inbox.Count()]->Read = 1;
                    Box.Inbox[Box.Inbox.Count() - 1]->SaveOnly = 1;
                    Box.Outbox[0]->Text = "edited " + std::to_string(Calls);
                    if (Calls % 3 == 0) {
                        Box.Outbox.Add(TLetter(3.0));
                        Box.Contacts.Add("newcomer" + std::to_string(Calls));
                    }
                }
                call();
                // Saved turns true once the new letter is last in Inbox, and from then on the host
                // stops changing the store.
                Saved = Saved || Box.Inbox[Box.Inbox.Count() - 1]->Title == "new";
            });
        }
        int Calls = 0;
        bool Saved = false;

    private:
        TKMailBox& Box;
        int MoveAt;
    };

    // Enough letters that the Inbox spans more than one fill slice, so filling its bytes takes
    // several synchronized calls.
    const int letters = 2 * kInboxFillSlice + 500;
    // calls starts at 100 and takes the real call count after each run, so MoveAt goes through
    // every call the check makes.
    for (int moveAt = 1, calls = 100; moveAt <= calls; ++moveAt) {
        SCOPED_TRACE(moveAt);
        TKMailBox box{"anna", Xdg.Dir.File("kmail" + std::to_string(moveAt) + ".bin")};
        for (int i = 1; i <= letters; ++i) {
            TLetter letter(i * 0.5);
            letter.Id = i;
            letter.Title = "old " + std::to_string(i);
            letter.Text = std::string(static_cast<std::size_t>(i % 50), 'x');
            (i % 100 == 0 ? box.Deleted : box.Inbox).Add(std::move(letter));
        }
        box.Outbox.Add(TLetter(2.0));
        // One new letter, and letters the mailbox holds: one in Deleted, the one
        // that moves, those around each slice's edge.
        std::string messages = Message(1, letters + 1, "new", "05.03.2004 09:07:00", "boris") +
                               Message(2, 100, "deleted", "05.03.2004 09:07:00", "boris") +
                               Message(3, 7, "moved", "05.03.2004 09:07:00", "boris");
        // count is the last message number used, starting after the three above.
        int count = 3;
        // Four letters around each slice edge come again, two before it and two from it on, so a
        // duplicate check that missed an edge would store one twice.
        for (int edge = kInboxFillSlice - 2; edge < letters; edge += kInboxFillSlice)
            for (int at = edge; at < edge + 4; ++at)
                messages += Message(++count, box.Inbox[at]->Id, "again", "05.03.2004 09:07:00", "boris");
        FakeServer server(HttpReply("<body>" + El("kmail", El("count", std::to_string(count)) + messages) + "</body>"),
                          FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        ActingHost host(box, moveAt);
        TCheckThread thread(host, Params, Comments, box, ckKMail, TConnectionSettings::Direct());
        thread.TimeoutMs = 5000;
        thread.Resume();
        thread.WaitFor();
        // The loop bound follows the number of calls this run made.
        calls = host.Calls;
        EXPECT_EQ(thread.Failure, "");
        // Only the one new letter is new; every other message names a letter the box already
        // holds.
        ASSERT_EQ(thread.NewLetters.size(), 1u);
        EXPECT_EQ(box.Inbox[box.Inbox.Count() - 1]->Title, "new");
        ASSERT_EQ(server.Requests().size(), 2u);

        const std::string written = ReadAll(box.FileName);
        // Saving the same store to another file gives the reference; equal bytes mean the check
        // wrote the store as it stood at its last call.
        box.FileName = Xdg.Dir.File("whole.bin");
        box.Save();
        ASSERT_TRUE(written == ReadAll(box.FileName)) << "the check's bytes differ from a Save of the same store";
    }
}

TEST_F(CheckThreadTest, WithoutDeleteOrContactOptionsOnlyConfirms) {
    Params.KMDeleteFromServer = false;
    Params.KMAutoAddContact = false;
    const std::vector<Fields> requests = Check(
        "<body>" + El("kmail", El("count", "1") + Message(1, 15, "t", "05.03.2004 09:07:00", "boris")) + "</body>");
    ASSERT_EQ(requests.size(), 2u);
    // Without delete there is no dodelete field, and without the contact option no contact is
    // added.
    const Fields expected = {{"action", "kmdoreceived"}, {"login", "anna"}, {"password", "secret"}, {"idlist", "15,0"}};
    EXPECT_EQ(requests[1], expected);
    EXPECT_EQ(Box.Contacts.Count(), 0);
}

// A caller that has not read the mailbox yet has it read only when letters
// come, before they are sorted out, so a letter already on disk is not stored
// twice; a mailbox that cannot be read stops the check with nothing confirmed.
TEST_F(CheckThreadTest, MailboxIsReadOnlyWhenLettersComeAndItsFailureConfirmsNothing) {
    TKMailBox onDisk{"anna", Box.FileName};
    // Letter 15 is only on disk; the in-memory Box stays empty until ReadMailBox loads it.
    TLetter kept(1.0);
    kept.Id = 15;
    onDisk.Inbox.Add(kept);
    onDisk.Save();
    int reads = 0;
    ReadMailBox = [&] {
        ++reads;
        Box.Load();
    };

    Check("<body>" + El("comments", El("count", "1") + Post(1, "p", "c", "vera")) + "</body>");
    // A reply without letters never reads the mailbox.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Box.Inbox.Count(), 0);

    std::vector<Fields> requests =
        Check("<body>" +
              El("kmail", El("count", "2") + Message(1, 15, "again", "05.03.2004 09:07:00", "boris") +
                              Message(2, 16, "new", "05.03.2004 09:08:00", "boris")) +
              "</body>");
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(Box.Inbox.Count(), 2);
    // 15 came from disk through the read, so the delivered copy was not stored again.
    EXPECT_EQ(Box.Inbox[0]->Id, 15);
    EXPECT_EQ(Box.Inbox[1]->Id, 16);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].back(), Field("idlist", "15,16,0"));

    const std::string saved = ReadAll(Box.FileName);
    // A read that fails with the read-error text: the check must store and confirm nothing.
    ReadMailBox = [] { ThrowReadError(); };
    requests = Check("<body>" + El("kmail", El("count", "1") + Message(1, 17, "t", "05.03.2004 09:07:00", "boris")) +
                     "</body>");
    EXPECT_EQ(requests.size(), 1u) << "confirmed letters that were not stored";
    EXPECT_EQ(Failure, ReadErrorText());
    EXPECT_EQ(Box.Inbox.Count(), 2);
    // The file is byte for byte as before, so nothing was written.
    EXPECT_EQ(saved, ReadAll(Box.FileName));
}

TEST_F(CheckThreadTest, BadTimestrStopsBeforeConfirmationAndFriends) {
    // The fields are name, Id, Posts and NewPosts, as the checks below read them.
    Params.Friends.AddCopy({"boris", 4, 10, 0});
    const std::vector<Fields> requests =
        Check("<body>" + El("comments", El("count", "1") + Post(1, "p", "c", "vera")) +
              El("kmail", El("count", "3") + Message(1, 7, "ok", "05.03.2004 09:07:00", "boris") +
                              Message(2, 8, "bad", "yesterday", "vera") +
                              Message(3, 9, "never", "05.03.2004 09:07:00", "vera")) +
              El("friends", El("posts4", "12")) + "</body>");

    EXPECT_EQ(Comments.GetCount(), 1);
    ASSERT_EQ(Box.Inbox.Count(), 1); // added before the failure, not confirmed
    EXPECT_EQ(Box.Inbox[0]->Id, 7);
    // The second letter's bad timestr stops the check: no confirmation, and the friend totals are
    // not applied.
    EXPECT_EQ(requests.size(), 1u);
    // Applied, posts4 12 above Posts 10 would have given 2.
    EXPECT_EQ(Params.Friends[0].NewPosts, 0);
    EXPECT_FALSE(Failure.empty());
    // The failure is reported through Failure, not through a message box.
    EXPECT_TRUE(Host.MessageBoxes.empty());
}

TEST_F(CheckThreadTest, MissingLetterMakesNoLetterAndThePresentOnesAreConfirmed) {
    const std::vector<Fields> requests = Check(
        "<body>" + El("kmail", El("count", "2") + Message(1, 7, "ok", "05.03.2004 09:07:00", "boris")) + "</body>");
    EXPECT_EQ(Box.Inbox.Count(), 1);
    ASSERT_EQ(requests.size(), 2u);
    // The count is 2 but only message1 is there: one letter, one id before the 0.
    EXPECT_EQ(requests[1].back(), (std::pair<std::string, std::string>{"idlist", "7,0"}));
    EXPECT_TRUE(Failure.empty());
}

TEST_F(CheckThreadTest, FriendCountersFollowTheTotalAbovePosts) {
    Params.Friends.AddCopy({"boris", 4, 10, 0});
    Params.Friends.AddCopy({"vera", 5, 3, 0});
    // Each reply sets the counter to total - Posts when the total is above Posts
    // (11 after 12 gives 1); totals at or below Posts leave it as it is.
    const std::vector<std::pair<std::string, std::int32_t>> steps = {
        {"12", 2}, {"11", 1}, {"13", 3}, {"9", 3}, {"10", 3}};
    for (const auto& step : steps) {
        // vera's total of 3 equals her Posts of 3, so she has no new entries and boris stays
        // first.
        Check("<body>" + El("friends", El("posts4", step.first) + El("posts5", "3")) + "</body>");
        const TFriend* boris = nullptr;
        for (const TFriend& f : Params.Friends.Items)
            if (f.Id == 4)
                boris = &f;
        ASSERT_NE(boris, nullptr);
        EXPECT_EQ(boris->NewPosts, step.second) << step.first;
        EXPECT_EQ(boris->Posts, 10);
        EXPECT_EQ(Params.Friends[0].Id, 4) << "sorted by new entries";
    }
    EXPECT_EQ(Host.OutsideChanges, 0);
}

TEST_F(CheckThreadTest, EmptyBodyOrFailedExchangeEndsQuietlyAndKeepsTheComments) {
    Comments.Add(TComment{"old", "", "", "", "", ""});
    // No body element: nothing is parsed, there is no failure, and the kept comment is not made
    // new.
    Check("<html>500 Internal Server Error</html>");
    EXPECT_EQ(Comments.GetCount(), 1);
    EXPECT_EQ(Comments.NewCount(), 0);
    EXPECT_TRUE(Failure.empty());

    SetServiceHost("127.0.0.1:1"); // nothing listens there
    Run(ckComments);
    EXPECT_EQ(Comments.GetCount(), 1);
    // A failed connection sets Failure but shows no message box.
    EXPECT_FALSE(Failure.empty());
    EXPECT_TRUE(Host.MessageBoxes.empty());
}

// What came while the user was away survives the checks that bring nothing
// and the same comment reported again; only what is new counts as news.
TEST_F(CheckThreadTest, CommentsOutliveEmptyChecksAndComeOnce) {
    const std::string two =
        "<body>" + El("comments", El("count", "2") + Post(1, "p", "c1", "vera") + Post(2, "p", "c2", "boris")) +
        "</body>";
    Check(two);
    ASSERT_EQ(Comments.GetCount(), 2);
    EXPECT_EQ(Comments.NewCount(), 2);

    // A check without comments leaves the list as it is and sets NewCount to 0.
    Check("<body></body>");
    Check("<body>" + El("kmail", El("count", "0")) + "</body>");
    EXPECT_EQ(Comments.GetCount(), 2);
    EXPECT_EQ(Comments.NewCount(), 0);

    // One reported again, one with a known address by another author, one new.
    Check("<body>" +
          El("comments",
             El("count", "3") + Post(1, "p", "c1", "vera") + Post(2, "p", "c3", "anna") + Post(3, "p", "c3", "anna")) +
          "</body>");
    // c1 from vera is known. The second has #comment2, the address of boris's earlier comment, but
    // another author, so it is new, as is the third: 4 kept, 2 new.
    ASSERT_EQ(Comments.GetCount(), 4);
    EXPECT_EQ(Comments.NewCount(), 2);
    Check(two);
    EXPECT_EQ(Comments.GetCount(), 4);
    // The first reply again adds nothing new.
    EXPECT_EQ(Comments.NewCount(), 0);

    TCommentList saved(Comments.FileName());
    saved.Load();
    EXPECT_EQ(saved.GetCount(), 4);
    EXPECT_EQ(Host.OutsideChanges, 0);
}

// The service already counts them reported: a failed write is no reason to lose
// them or what follows; they stay in memory for the save at logout.
TEST_F(CheckThreadTest, UnwritableCommentsFileStopsNothingElse) {
    TempDir other;
    TCommentList unsavable(other.File("missing/comments.bin"));
    FakeServer server(HttpReply("<body>" + El("comments", El("count", "1") + Post(1, "p", "c", "vera")) +
                                El("kmail", El("count", "1") + Message(1, 7, "t", "05.03.2004 09:07:00", "boris")) +
                                "</body>"),
                      FakeServer::Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    TCheckThread thread(Host, Params, unsavable, Box, ckComments | ckKMail, TConnectionSettings::Direct());
    thread.TimeoutMs = 5000;
    thread.Resume();
    thread.WaitFor();
    // The save failure is reported, yet the comment stays in memory and the letter is still stored
    // and confirmed.
    EXPECT_EQ(thread.Failure, WriteErrorText());
    EXPECT_EQ(unsavable.GetCount(), 1);
    EXPECT_EQ(Box.Inbox.Count(), 1);
    EXPECT_EQ(server.Requests().size(), 2u); // the letter was confirmed
}

TEST_F(CheckThreadTest, AnErrorElementIsARefusedCheckAnEmptyReplyIsNoNews) {
    const std::string wrong = Cp("Неверный логин или пароль");
    struct Case {
        std::string Reply;
        std::string Refusal;
        int Comments;
    };
    // An error element outside comment content makes its text both the refusal and the failure; an
    // empty reply or an empty body is neither.
    const std::vector<Case> cases = {
        {"<status>error</status><error>" + wrong + "</error>", wrong, 0},
        {"<error>" + wrong + "</error><body></body>", wrong, 0},
        {"", "", 0},
        {"<body></body>", "", 0},
        // A comment's text is nobody's refusal.
        {"<body>" + El("comments", El("count", "1") + Post(1, "p", "<error>x</error>", "v")) + "</body>", "", 1},
    };
    for (const Case& c : cases) {
        // One kept comment before each case, so NewCount afterwards counts only what the reply
        // brought.
        Comments.Add(TComment{"old", "", "", "", "", ""});
        const std::vector<Fields> requests = Check(c.Reply);
        EXPECT_EQ(requests.size(), 1u) << c.Reply;
        EXPECT_EQ(Refusal, c.Refusal) << c.Reply;
        EXPECT_EQ(Failure, c.Refusal) << c.Reply;
        EXPECT_EQ(Comments.NewCount(), c.Comments) << c.Reply;
        EXPECT_EQ(Box.Inbox.Count(), 0);
    }
}

TEST_F(CheckThreadTest, HooksShowAndHideTheActivityBar) {
    RecordingBar bar;
    FakeServer server(HttpReply("<body></body>"), FakeServer::Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    TCheckThread thread(Host, Params, Comments, Box, ckComments, TConnectionSettings::Direct());
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    // The bar is shown once, moved in steps with a 5000 ms span each, and hidden after reaching
    // 100.
    const std::vector<std::string> expected = {"at 0",          "show",  "at 0",          "to 50 in 5000", "at 0",
                                               "to 50 in 5000", "at 50", "to 80 in 5000", "at 100",        "hide"};
    EXPECT_EQ(bar.Calls, expected);
}

TEST_F(CheckThreadTest, CountsMakeNoItemsOfTheirOwn) {
    // What a count claims costs nothing; only elements that hold something become
    // items, and more of those than their bytes can carry make the reply damaged.
    std::string tiny;
    // 3000 posts holding only an x each: elements with content, but too small to be real comments.
    for (int i = 1; i <= 3000; ++i)
        tiny += El("post" + std::to_string(i), "x");
    struct Case {
        const char* Name;
        std::string Comments;
        int Made;
        bool Damaged;
    };
    // A count only bounds which numbered elements are looked for, and empty posts or padding make
    // nothing. With 3000 tiny posts the parse yields 1024 items and the check reports a damaged
    // reply.
    const std::vector<Case> cases = {
        {"huge count, one post", El("count", "2000000000") + Post(1, "p", "c", "v"), 1, false},
        {"huge count, spaces", El("count", "2000000000") + std::string(100000, ' '), 0, false},
        {"huge count, empty posts", El("count", "2000000000") + El("post1", "") + El("post2", ""), 0, false},
        {"no count", Post(1, "p", "c", "v"), 0, false},
        {"posts too small to be comments", El("count", "3000") + tiny, 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string body = "<body>" + El("comments", c.Comments) + El("friends", El("posts4", "1")) + "</body>";
        // Counted as parsed: the kept list takes equal comments once.
        EXPECT_EQ(ParseCheckReply(body, "anna").Comments.size(), static_cast<std::size_t>(c.Made));
        Params.Friends.Clear();
        // boris with 0 Posts: posts4 of 1 gives NewPosts 1 whenever the friends section is
        // applied.
        Params.Friends.AddCopy({"boris", 4, 0, 0});
        Check(body);
        EXPECT_EQ(Failure, c.Damaged ? Cp("Повреждённый ответ сервера") : "");
        EXPECT_EQ(Params.Friends[0].NewPosts, c.Damaged ? 0 : 1) << "friends come after a damaged section";
    }
}

// The reading the check does, written the plain way: ReadTag from the start of
// each container for every element up to the count; an element that is missing
// or holds nothing makes no item.
TCheckReply PlainRead(const std::string& body) {
    TCheckReply r;
    const std::string comments = ReadTag(body, "comments");
    if (!comments.empty()) {
        const int n = TagToInt(ReadTag(comments, "count"));
        for (int i = 1; i <= n; ++i) {
            const std::string post = ReadTag(comments, "post" + std::to_string(i));
            if (post.empty())
                continue;
            // Digest cuts the entry text at 300 and the comment text at 500.
            r.Comments.push_back({Digest(ReadTag(post, "posttext"), 300), Digest(ReadTag(post, "commenttext"), 500),
                                  ReadTag(post, "url"), ReadTag(post, "commentdate"), ReadTag(post, "commenttime"),
                                  ReadTag(post, "username")});
        }
    }
    const std::string kmail = ReadTag(body, "kmail");
    if (!kmail.empty()) {
        const int m = TagToInt(ReadTag(kmail, "count"));
        for (int j = 1; j <= m; ++j) {
            const std::string message = ReadTag(kmail, "message" + std::to_string(j));
            if (message.empty())
                continue;
            TLetter letter;
            letter.Id = TagToInt(ReadTag(message, "id"));
            letter.Title = ReadTag(message, "title");
            letter.From = ReadTag(message, "from");
            // A timestr that does not parse ends the reading with a failure; letters read before
            // it stay in the result.
            if (!ParseTimestr(ReadTag(message, "timestr"), letter.TimeSent)) {
                r.Failure = "x";
                return r;
            }
            r.Letters.push_back(letter);
        }
    }
    r.FriendTotals = ReadTag(body, "friends");
    return r;
}

TEST(ParseCheckReplyTest, ReadsAsTheElementByElementReadingDoes) {
    // Shuffled, duplicated, missing and unclosed elements.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> items;
        const int n = static_cast<int>(random() % 14);
        for (int i = 1; i <= n; ++i) {
            // Element numbers run from 1 to 13, so gaps and duplicates occur, and the count (0 to
            // 14) can be above or below them.
            const int k = static_cast<int>(random() % 13) + 1;
            std::string post = Post(k, "p" + std::to_string(i), "c" + std::to_string(i), "u");
            if (random() % 7 == 0)
                post = post.substr(0, post.size() - 3); // unclosed
            items.push_back(post);
            items.push_back(Message(k, i, "t" + std::to_string(i), "05.03.2004 09:07:00", "f"));
        }
        std::shuffle(items.begin(), items.end(), random);
        std::string posts;
        std::string messages;
        for (const std::string& item : items)
            (item.rfind("<post", 0) == 0 ? posts : messages) += item;
        // Both sections get the same count.
        const std::string count = El("count", std::to_string(random() % 15));
        const std::string body = El("comments", count + posts) + El("kmail", count + messages) +
                                 (random() % 3 ? El("friends", El("posts4", "3")) : "");

        const TCheckReply fast = ParseCheckReply(body, "anna");
        const TCheckReply plain = PlainRead(body);
        ASSERT_EQ(fast.Comments.size(), plain.Comments.size()) << body;
        for (std::size_t i = 0; i < fast.Comments.size(); ++i) {
            EXPECT_EQ(fast.Comments[i].PostText, plain.Comments[i].PostText) << body;
            EXPECT_EQ(fast.Comments[i].UserName, plain.Comments[i].UserName) << body;
        }
        ASSERT_EQ(fast.Letters.size(), plain.Letters.size()) << body;
        for (std::size_t j = 0; j < fast.Letters.size(); ++j) {
            EXPECT_EQ(fast.Letters[j].Id, plain.Letters[j].Id);
            EXPECT_EQ(fast.Letters[j].Title, plain.Letters[j].Title);
            // To comes from the login passed in, which the plain reading never sets.
            EXPECT_EQ(fast.Letters[j].To, "anna");
        }
        EXPECT_EQ(fast.Failure.empty(), plain.Failure.empty()) << body;
        EXPECT_EQ(fast.FriendTotals, plain.FriendTotals) << body;
    }
}

TEST(ReceivedIdListTest, EveryIdThenZero) {
    std::vector<TLetter> letters(2, TLetter(0.0));
    letters[0].Id = 15;
    letters[1].Id = 16;
    // Ids joined by commas, then a closing 0; an empty list gives just 0.
    EXPECT_EQ(ReceivedIdList(letters), "15,16,0");
    EXPECT_EQ(ReceivedIdList({}), "0");
}

TEST(ApplyFriendTotalsTest, MissingOrLowerTotalsLeaveCounters) {
    TFriendList friends;
    friends.AddCopy({"a", 1, 10, 4});
    friends.AddCopy({"b", 2, 10, 0});
    friends.AddCopy({"c", 0, 0, 0}); // a friend without id
    // posts20 names no friend and is ignored; posts0 matches the friend whose id is 0.
    const std::string text = El("posts1", "9") + El("posts2", "15") + El("posts0", "2") + El("posts20", "99");
    ApplyFriendTotals(friends, TTagIndex(text));
    // 9 is below a's Posts of 10, so 4 stays; 15 gives b 5; c with 0 Posts gets 2.
    EXPECT_EQ(friends[0].NewPosts, 4);
    EXPECT_EQ(friends[1].NewPosts, 5);
    EXPECT_EQ(friends[2].NewPosts, 2);
}

} // namespace
