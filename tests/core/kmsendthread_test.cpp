/*
 * Tests for the thread that sends Outbox letters to a FakeServer standing in for the mail service.
 * Each test fills the fixture's TKMailBox, runs the thread to its end through Run and then checks
 * three things: the requests the server got, the folders in memory and on disk, and the send marks
 * in sending.bin. The host runs synchronized calls inline and records the posts and message boxes
 * the thread makes, which the tests read afterwards. Accepted letters move to Sent; refused,
 * invalid or unconfirmed ones stay in Outbox, and each of these stops the run.
 */
#include "core/mail/kmsendthread.h"

#include "core/entries/sendthread.h"
#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/workers/sendmarks.h"
#include "support/fakeserver.h"
#include "support/marksondisk.h"
#include "support/multipart.h"
#include "support/recordingbar.h"
#include "support/replacements.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The only body the service's acceptance is read from; RepliesOtherThanExactlyOkAreRefusals shows
// that case or spacing variants of it are not acceptance.
const std::string Ok = HttpReply("<status>OK</status>");

class KMSendThreadTest : public ::testing::Test {
protected:
    // Every file the fixture names, the store, the settings and the marks, lives under this
    // temporary directory.
    TempXdg Xdg;
    std::string StoreFile = Xdg.Dir.File("kmail.bin");
    TMyParams Params{"anna", Xdg.Dir.File("user.cfg")};
    TKMailBox Box{"anna", StoreFile};
    std::string MarksFile = Xdg.Dir.File("sending.bin");
    // The marks are kept in MarksFile; tests that check what reached the disk load a fresh
    // TSendMarks from that path rather than reading this one.
    TSendMarks Marks{MarksFile};
    TConfirmResend Confirm; // unset refuses
    // Records Posts and MessageBoxes, which MailChangedPosts and the tests inspect; tests that run
    // more than once clear MessageBoxes themselves.
    InlineHost TheHost;

    // These credentials come back as the login and password fields of every request.
    void SetUp() override {
        Params.Login = "anna";
        Params.Password = "secret";
    }

    // Adds a copy to Outbox and returns a pointer to the stored copy, found by the index Add
    // returns; Time is left at TLetter's default.
    TLetter* Write(const std::string& to, const std::string& title, const std::string& text) {
        TLetter letter;
        letter.From = "anna";
        letter.To = to;
        letter.Title = title;
        letter.Text = text;
        return Box.Outbox[Box.Outbox.Add(letter)];
    }

    // Runs the thread to its end against the service at hostPort, as the main
    // window starts it (Busy already set).
    void Run(const std::string& hostPort, const TLetter* letter = nullptr, TActivityBar* bar = nullptr,
             int timeoutMs = 60000) {
        // Must come before the thread is made, so the thread connects to the fake server.
        SetServiceHost(hostPort);
        // The thread must clear Busy when it ends, which the check below relies on.
        Box.Busy = true;
        bool terminated = false;
        // A null letter means a run over the whole Outbox; a non-null one sends only that letter.
        TKMSendThread thread(TheHost, Params, Box, Marks, letter, TConnectionSettings::Direct());
        thread.ActivityBar = bar;
        thread.ConfirmResend = Confirm;
        // The default minute only matters for a server that never answers; the exchange-failure
        // test passes 200 so the run ends quickly.
        thread.TimeoutMs = timeoutMs;
        thread.OnTerminate = [&] { terminated = true; };
        thread.Resume();
        thread.WaitFor();
        // An empty FatalMessage means no exception escaped the thread body.
        EXPECT_EQ("", thread.FatalMessage());
        EXPECT_TRUE(terminated);
        EXPECT_FALSE(Box.Busy);
        // The thread's Buffer must be released by the end of every run, whatever the outcome.
        EXPECT_EQ(nullptr, thread.Buffer);
    }

    // Titles in folder order, so comparisons also check the order in which letters were moved.
    std::vector<std::string> Titles(const TLetterList& folder) const {
        std::vector<std::string> titles;
        for (int i = 0; i < folder.Count(); ++i)
            titles.push_back(folder[i]->Title);
        return titles;
    }
    // Fails the test on any post that is not MSG_MAIL_CHANGED with WParam 0, and returns how many
    // posts there were.
    int MailChangedPosts() const {
        int n = 0;
        for (const auto& p : TheHost.Posts) {
            EXPECT_EQ(MSG_MAIL_CHANGED, p.Message);
            EXPECT_EQ(0, p.WParam);
            ++n;
        }
        return n;
    }
    // After any run no letter in Outbox or Sent may keep its Sending flag.
    bool AnySending() const {
        for (const TLetterList* folder : {&Box.Outbox, &Box.Sent})
            for (int i = 0; i < folder->Count(); ++i)
                if ((*folder)[i]->Sending)
                    return true;
        return false;
    }
    // Loads a separate box from StoreFile, so this checks what reached kmail.bin, not what is in
    // memory.
    void ExpectStored(const std::vector<std::string>& outbox, const std::vector<std::string>& sent) const {
        TKMailBox stored("anna", StoreFile);
        stored.Load();
        EXPECT_EQ(outbox, Titles(stored.Outbox));
        EXPECT_EQ(sent, Titles(stored.Sent));
    }
};

TEST_F(KMSendThreadTest, SendsEveryLetterWithItsFieldsInOrderAndMovesThemToSent) {
    TLetter* first = Write(Cp("петя"), Cp("Тема"), Cp("Строка 1\r\nСтрока 2"));
    // The time field is day-month-year-hour-minute with no zero padding: this gives
    // "31-12-2004-23-59", and the second letter's gives "1-1-2005-0-0".
    first->Time = EncodeDateTime(2004, 12, 31, 23, 59, 0, 0);
    // TimeSent is checked below to be kept unchanged through the move.
    first->TimeSent = 12345.5;
    TLetter* second = Write("bob", "t2", "x");
    second->Time = EncodeDateTime(2005, 1, 1, 0, 0, 0, 0);
    second->SaveOnly = 1; // stored without sending: a run for all sends it too
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
    RecordingBar bar;

    Run(server.HostPort(), nullptr, &bar);

    const auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    // Fields are expected in exactly this order; other tests rely on index 5 being the title.
    const std::vector<Field> want = {{"action", "kmailsend"},
                                     {"login", "anna"},
                                     {"password", "secret"},
                                     {"from", "anna"},
                                     {"touser", Cp("петя")},
                                     {"title", Cp("Тема")},
                                     {"message", Cp("Строка 1\r\nСтрока 2")},
                                     {"time", "31-12-2004-23-59"}};
    EXPECT_EQ(want, FieldsOf(requests[0]));
    // The time is the last field of the request.
    EXPECT_EQ("1-1-2005-0-0", FieldsOf(requests[1]).back().second);

    EXPECT_EQ(0, Box.Outbox.Count());
    ASSERT_EQ((std::vector<std::string>{Cp("Тема"), "t2"}), Titles(Box.Sent));
    const TLetter& sent = *Box.Sent[0];
    // The moved letter's Folder now points at Sent, and it is marked read.
    EXPECT_EQ(&Box.Sent, sent.Folder);
    EXPECT_EQ(1, sent.Read);
    EXPECT_EQ(EncodeDateTime(2004, 12, 31, 23, 59, 0, 0), sent.Time);
    EXPECT_EQ(12345.5, sent.TimeSent);
    EXPECT_EQ(Cp("Строка 1\r\nСтрока 2"), sent.Text);
    EXPECT_EQ(1, Box.Sent[1]->SaveOnly);
    EXPECT_FALSE(AnySending());
    EXPECT_EQ(2, MailChangedPosts());
    EXPECT_TRUE(TheHost.MessageBoxes.empty());
    ExpectStored({}, {Cp("Тема"), "t2"});

    // Each exchange: shown, 0 moving to 50, 50 to 80, 100, hidden.
    const std::vector<std::string> once = {"show",  "at 0",          "to 50 in 5000", "at 0", "to 50 in 5000",
                                           "at 50", "to 80 in 5000", "at 100",        "hide"};
    // One run of the bar sequence for each of the two letters, in order.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(twice, bar.Calls);
}

TEST_F(KMSendThreadTest, RefusedLetterStaysInOutboxAndStopsTheRun) {
    Write("a", "first", "x");
    Write("b", "second", "y");
    Write("c", "third", "z");
    // Replies are handed out per connection: the first letter gets Ok, the second an ERR with an
    // error text.
    FakeServer server({Ok, HttpReply(Cp("<status>ERR</status><error>Нет такого пользователя</error>"))});

    Run(server.HostPort());

    EXPECT_EQ(2u, server.Requests().size()) << "no letter is tried after the first failure";
    EXPECT_EQ((std::vector<std::string>{"first"}), Titles(Box.Sent));
    EXPECT_EQ(1, Box.Sent[0]->Read);
    EXPECT_EQ((std::vector<std::string>{"second", "third"}), Titles(Box.Outbox));
    EXPECT_EQ(0, Box.Outbox[0]->Read);
    EXPECT_EQ(&Box.Outbox, Box.Outbox[0]->Folder);
    EXPECT_FALSE(AnySending());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    // The message is the <error> text after the prefix shown here, in an error box.
    EXPECT_EQ(Cp("Ошибка: Нет такого пользователя"), TheHost.MessageBoxes[0].Text);
    EXPECT_EQ(Cp("Ошибка"), TheHost.MessageBoxes[0].Caption);
    EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
    EXPECT_EQ(2, MailChangedPosts());
    ExpectStored({"second", "third"}, {"first"});
}

TEST_F(KMSendThreadTest, RepliesOtherThanExactlyOkAreRefusals) {
    // Without a verdict the service may have stored the letter.
    const std::string unknown = UnknownOutcomeText({true, Cp("Письмо «t» для bob")});
    struct Case {
        std::string Body, Message;
    };
    const Case cases[] = {
        {"<status>ok</status>", unknown},
        {"<status>ERR</status><error></error>", unknown},
        {"", unknown},
        {"<status>OK </status>", unknown},
        {"<status>FAIL</status><error>busy</error>", Cp("Ошибка: busy")},
    };
    // Each case starts from a single fresh letter and a server that answers once with that body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        TheHost.MessageBoxes.clear();
        Box.Outbox.Clear();
        Write("bob", "t", "x");
        FakeServer server(HttpReply(c.Body), FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort());
        EXPECT_EQ(1, Box.Outbox.Count());
        EXPECT_EQ(0, Box.Sent.Count());
        ASSERT_EQ(1u, TheHost.MessageBoxes.size());
        EXPECT_EQ(c.Message, TheHost.MessageBoxes[0].Text);
        // Only an unknown outcome leaves a send mark for the letter; a clear refusal such as FAIL
        // leaves none.
        EXPECT_EQ(c.Message == unknown, Marks.Has(TKMSendThread::MarkOf(*Box.Outbox[0])));
    }
}

TEST_F(KMSendThreadTest, IncompleteLettersAreRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string To, Title, Text, Message;
    };
    // Checked in this order: recipient, then title, then text; the first empty field decides the
    // message.
    const Case cases[] = {
        {"", "", "", Cp("Не указан получатель")},
        {"bob", "", "", Cp("Не указана тема письма")},
        {"bob", "t", "", Cp("Письмо не должно быть пустым")},
    };
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        TheHost.MessageBoxes.clear();
        Box.Outbox.Clear();
        Write(c.To, c.Title, c.Text);
        // A valid letter behind the invalid one is not sent either: the run stops at the first
        // invalid letter.
        Write("bob", "later", "x");
        Run(server.HostPort());
        EXPECT_EQ(2, Box.Outbox.Count());
        ASSERT_EQ(1u, TheHost.MessageBoxes.size());
        EXPECT_EQ(c.Message, TheHost.MessageBoxes[0].Text);
    }
    // One server serves all three cases, so zero connections proves validation happens before any
    // connection is opened.
    EXPECT_EQ(0, server.Connections());
    EXPECT_FALSE(AnySending());
}

// A forwarded letter whose text holds the delimiter line would, sent as it is,
// carry a second "touser" of its writer's choosing. It is refused before any
// byte is sent and stays in Outbox as it was.
TEST_F(KMSendThreadTest, LetterHoldingTheDelimiterIsRefusedAndStaysInOutbox) {
    // The delimiter line inside the text is what the thread refuses to send.
    const std::string forged = Cp("Пересылаю.\r\n") + "-----------------------------7d26a39905fe\r\n" +
                               "content-disposition: form-data; name=\"touser\"\r\n\r\nboris";
    Write("vera", "Fwd", forged);
    Write("bob", "later", "x");
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    // The refusal comes before any connection, so neither this letter nor the later one reaches
    // the server.
    EXPECT_EQ(0, server.Connections());
    ASSERT_EQ((std::vector<std::string>{"Fwd", "later"}), Titles(Box.Outbox));
    const TLetter& kept = *Box.Outbox[0];
    EXPECT_EQ("vera", kept.To);
    EXPECT_EQ(forged, kept.Text);
    EXPECT_EQ(0, kept.Read);
    EXPECT_EQ(0, Box.Sent.Count());
    EXPECT_FALSE(AnySending());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(Cp("Текст содержит служебную строку и не может быть отправлен"), TheHost.MessageBoxes[0].Text);
    EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
    ExpectStored({"Fwd", "later"}, {});
}

TEST_F(KMSendThreadTest, RunForOneLetterSendsOnlyThatLetter) {
    Write("a", "first", "x");
    TLetter* second = Write("b", "second", "y");
    Write("c", "third", "z");
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort(), second);

    ASSERT_EQ(1, server.Connections());
    // Index 5 is the title field, by the field order in the first test.
    EXPECT_EQ("second", FieldsOf(server.Requests()[0])[5].second);
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), Titles(Box.Outbox));
    EXPECT_EQ((std::vector<std::string>{"second"}), Titles(Box.Sent));
    EXPECT_EQ(1, MailChangedPosts());
}

// A letter the window has not yet saved to kmail.bin stays for a later run.
TEST_F(KMSendThreadTest, RunPassesOverALetterNotYetOnDisk) {
    Write("a", "first", "x");
    // Unsaved is set on the stored copy through the returned pointer.
    Write("b", "unsaved", "y")->Unsaved = true;
    Write("c", "third", "z");
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    ASSERT_EQ(2, server.Connections());
    EXPECT_EQ((std::vector<std::string>{"unsaved"}), Titles(Box.Outbox));
    EXPECT_TRUE(Box.Outbox[0]->Unsaved);
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), Titles(Box.Sent));
    // The unsaved letter gets no mark, and the two accepted ones lose theirs after the final save.
    EXPECT_TRUE(Marks.Empty());
}

TEST_F(KMSendThreadTest, RunForALetterNoLongerInOutboxOnlySaves) {
    Write("a", "first", "x");
    Box.Inbox.Add(TLetter());
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    // The letter passed is in Inbox, not Outbox, so the run sends nothing and only writes the
    // store.
    Run(server.HostPort(), Box.Inbox[0]);

    EXPECT_EQ(0, server.Connections());
    EXPECT_EQ(1, Box.Outbox.Count());
    EXPECT_EQ(0, MailChangedPosts());
    EXPECT_TRUE(TheHost.MessageBoxes.empty());
    ExpectStored({"first"}, {});
}

// The request went out and no reply came: the service may have the letter.
TEST_F(KMSendThreadTest, ExchangeFailureKeepsTheLetterAndShowsItsMessage) {
    Write("bob", "t", "x");
    // The server takes the request and never replies, so the 200 ms timeout below ends the
    // exchange.
    FakeServer server("", FakeServer::Mode::NeverAnswer);

    Run(server.HostPort(), nullptr, nullptr, 200);

    EXPECT_EQ(1, Box.Outbox.Count());
    EXPECT_FALSE(Box.Outbox[0]->Sending);
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(UnknownOutcomeText({true, Cp("Письмо «t» для bob")}), TheHost.MessageBoxes[0].Text);
    // Reloaded from MarksFile to show the unknown-outcome mark reached the disk, not only memory.
    TSendMarks stored(MarksFile);
    stored.Load();
    EXPECT_TRUE(stored.Has(TKMSendThread::MarkOf(*Box.Outbox[0])));
    EXPECT_EQ(1, MailChangedPosts());
    ExpectStored({"t"}, {});
}

TEST_F(KMSendThreadTest, FailedFinalSaveIsReportedAndKeepsTheMoveInMemory) {
    // A separate box whose directory does not exist, so the final save of the store fails.
    TKMailBox box("anna", Xdg.Dir.File("missing/kmail.bin"));
    TLetter letter;
    letter.To = "bob";
    letter.Title = "t";
    letter.Text = "x";
    box.Outbox.Add(letter);
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());

    box.Busy = true;
    TKMSendThread thread(TheHost, Params, box, Marks, nullptr, TConnectionSettings::Direct());
    thread.Resume();
    thread.WaitFor();

    EXPECT_EQ("", thread.FatalMessage());
    EXPECT_FALSE(box.Busy);
    EXPECT_EQ(1, box.Sent.Count());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(Cp("Письмо отправлено, но папку «Отправленные» не удалось сохранить:") + "\r\n" + WriteErrorText(),
              TheHost.MessageBoxes[0].Text);
    EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
    // kmail.bin never got the move: the letter's accepted mark stays on disk.
    TSendMarks stored(MarksFile);
    stored.Load();
    ASSERT_EQ(1, stored.Count());
    // The mark is compared with MarkOf of the local copy, which has the same fields as the one
    // sent.
    EXPECT_TRUE(stored.Items()[0] == TKMSendThread::MarkOf(letter));
    EXPECT_TRUE(stored.Items()[0].Accepted);
    EXPECT_FALSE(stored.Has(TKMSendThread::MarkOf(letter))) << "never asked about";
}

// When each request reaches the service, the letter is marked on disk and every
// letter accepted before it has an accepted mark; kmail.bin is written once, at
// the end, and only then do the accepted marks go.
TEST_F(KMSendThreadTest, EachLetterIsMarkedAndTheStoreSavedOnceAtTheEnd) {
    Write("bob", "one", "x");
    Write("bob", "two", "y");
    Write("bob", "three", "z");
    // The disk starts with all three letters in Outbox, so the snapshots below show whether any
    // earlier save happened.
    Box.Save();
    // Counts the files replaced under the directory during the run, read once through Take.
    Replacements replaced(Xdg.Dir.Path);
    std::vector<int> outboxOnDisk;
    std::vector<std::vector<std::string>> marksOnDisk;
    FakeServer::Script script{{}, FakeServer::Mode::CloseAfterReply, 0};
    // Called for each piece the server may send: on the first call for a connection it snapshots
    // kmail.bin and the marks while the request is in hand, then answers Ok; the next call resets
    // answered and returns false, ending that reply so the next connection starts fresh.
    script.More = [&, answered = false](std::string& piece) mutable {
        if (answered)
            return answered = false;
        TKMailBox disk("anna", StoreFile);
        disk.Load();
        outboxOnDisk.push_back(disk.Outbox.Count());
        marksOnDisk.push_back(MarksOnDisk(MarksFile));
        piece = Ok;
        return answered = true;
    };
    FakeServer server(script);

    Run(server.HostPort());

    // Outbox on disk still holds all three at every request: no save happened between letters.
    EXPECT_EQ((std::vector<int>{3, 3, 3}), outboxOnDisk);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"one:s"}, {"one:a", "two:s"}, {"one:a", "two:a", "three:s"}}),
              marksOnDisk);
    EXPECT_EQ(1, replaced.Take()["kmail.bin"]) << "one save for the run";
    ExpectStored({}, {"one", "two", "three"});
    EXPECT_TRUE(MarksOnDisk(MarksFile).empty()) << "accepted and saved: no mark stays";
}

// The reply of the second letter never comes: it stays in Outbox marked, the run
// stops, and it goes out again only when the user says so.
TEST_F(KMSendThreadTest, UnknownOutcomeKeepsTheMarkAndResendingAsksFirst) {
    Write("bob", "one", "x");
    TLetter* second = Write("bob", "two", "y");
    Write("bob", "three", "z");
    const TSendMark mark = TKMSendThread::MarkOf(*second);
    {
        // The first connection is answered Ok; the second is reset right after the request, giving
        // an unknown outcome for "two".
        FakeServer server(std::vector<FakeServer::Script>{{{Ok}, FakeServer::Mode::CloseAfterReply, 0},
                                                          {{}, FakeServer::Mode::ResetAfterRequest, 0}},
                          "127.0.0.1");
        Run(server.HostPort());
        // "three" is never tried, since the run stops at the unknown outcome.
        EXPECT_EQ(2, server.Connections()) << "the run stops at the unknown outcome";
    }
    ExpectStored({"two", "three"}, {"one"});
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(UnknownOutcomeText({true, Cp("Письмо «two» для bob")}), TheHost.MessageBoxes[0].Text);
    TSendMarks loaded(MarksFile);
    loaded.Load();
    EXPECT_TRUE(loaded.Has(mark));
    // Only the unknown-outcome mark stays; "one"'s mark went with the final save.
    EXPECT_EQ(1, loaded.Count());

    // Refused without asking: the marked letter is skipped, the next one goes.
    std::vector<std::string> asked;
    // Records who is asked about and refuses, so the marked letter is skipped and stays in Outbox.
    Confirm = [&](const TResendQuery& query) {
        asked.push_back(query.Name);
        return false;
    };
    {
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort());
        ASSERT_EQ(1, server.Connections());
        // Only "three" reaches the server, by its title field at index 5.
        EXPECT_EQ("three", FieldsOf(server.Requests()[0])[5].second);
    }
    EXPECT_EQ((std::vector<std::string>{Cp("Письмо «two» для bob")}), asked);
    ExpectStored({"two"}, {"one", "three"});
    // The fixture's Marks still has the mark after the refused query.
    EXPECT_TRUE(Marks.Has(mark));

    // Yes: sent again, and the confirmed outcome clears the mark.
    Confirm = [](const TResendQuery&) { return true; };
    {
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort());
        EXPECT_EQ(1, server.Connections());
    }
    // "two" is appended to Sent after "three", since it is moved when this later run accepts it.
    ExpectStored({}, {"one", "three", "two"});
    TSendMarks cleared(MarksFile);
    cleared.Load();
    EXPECT_TRUE(cleared.Empty());
}

} // namespace
