/*
 * Tests run a TSendThread to its end against a local FakeServer and check what each run leaves
 * behind: the multipart fields sent, which entries remain in memory and in the store file, the
 * message boxes and posted messages recorded by InlineHost, the send marks on disk and the
 * activity bar calls. The fixture builds every file under a temporary XDG folder. Run points the
 * service host at the server, starts the thread, waits for it and then checks the same end state
 * for every run. Some tests snapshot the store and the marks while the server is holding a
 * request, so they can see the order in which the thread writes them.
 */
#include "core/entries/sendthread.h"

#include "core/entries/post.h"
#include "core/error.h"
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
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Looks up the first field with this name among FieldsOf(request). A missing field returns a
// marker that no real title or message equals, so the check fails visibly instead of matching an
// empty value.
std::string FieldValue(const std::string& request, const std::string& name) {
    for (const auto& f : FieldsOf(request))
        if (f.first == name)
            return f.second;
    return "<absent>";
}

// The reply these tests treat as acceptance: each entry answered with it is removed from the list.
const std::string Ok = HttpReply("<status>OK</status>");
// The multipart boundary. A text or attachment that contains it is refused before any connection
// is made, as the zero-connection cases below show.
const std::string Delimiter = "-----------------------------7d26a39905fe";
const std::string HoldsDelimiter = Cp("Текст содержит служебную строку и не может быть отправлен");

// Members are built in declaration order. Xdg comes first so the file paths can be taken from its
// folder. Posts and Marks are held by unique_ptr so a test can swap in fresh objects over the same
// files.
class SendThreadTest : public ::testing::Test {
protected:
    TempXdg Xdg;
    std::string StoreFile = Xdg.Dir.File("user.bin");
    TMyParams Params{"anna", Xdg.Dir.File("user.cfg")};
    std::unique_ptr<TPostList> Posts = std::make_unique<TPostList>("anna", StoreFile);
    std::string MarksFile = Xdg.Dir.File("sending.bin");
    std::unique_ptr<TSendMarks> Marks = std::make_unique<TSendMarks>(MarksFile);
    TConfirmResend Confirm; // unset refuses
    // Records the message boxes and posted messages the thread produces, so tests read them after
    // the run instead of seeing windows.
    InlineHost TheHost;

    void SetUp() override {
        // These credentials are the values expected in the login and password fields of every
        // request.
        Params.Login = "anna";
        Params.Password = "secret";
    }

    // Each entry's text is derived from its title, e.g. "ready" gives "text of ready". The list
    // numbers entries 1, 2, 3… in the order they are added, which the expected Ids in the tests
    // rely on. The returned reference lets a test change the stored entry further.
    TPost& Add(const std::string& title, bool notSend = false) {
        TPost e;
        e.Title = title;
        e.Text = "text of " + title;
        e.NotSend = notSend;
        return *Posts->Add(e);
    }

    // Runs the thread to its end against the service at hostPort.
    void Run(const std::string& hostPort, std::int32_t postId = 0, TActivityBar* bar = nullptr) {
        // Set before the thread is built, so its requests go to the fake server given by hostPort.
        SetServiceHost(hostPort);
        bool terminated = false;
        TSendThread thread(TheHost, Params, *Posts, *Marks, postId, TConnectionSettings::Direct());
        thread.ActivityBar = bar;
        thread.ConfirmResend = Confirm;
        // The flag is checked after WaitFor, which proves the terminate callback ran before
        // WaitFor returned.
        thread.OnTerminate = [&] { terminated = true; };
        thread.Resume();
        thread.WaitFor();
        // Every run, failed or not, must end with no fatal message, the list no longer busy and no
        // buffer left behind.
        EXPECT_EQ("", thread.FatalMessage());
        EXPECT_TRUE(terminated);
        EXPECT_FALSE(Posts->Busy);
        EXPECT_EQ(nullptr, thread.Buffer);
    }

    // Ids in the in-memory list, in list order.
    std::vector<std::int32_t> Ids() const {
        std::vector<std::int32_t> ids;
        for (const TPost& e : *Posts)
            ids.push_back(e.Id);
        return ids;
    }
    // Loads a separate list from StoreFile, so the result shows what is on disk, independent of
    // the in-memory Posts.
    std::vector<std::int32_t> StoredIds() const {
        TPostList stored("anna", StoreFile);
        stored.Load();
        std::vector<std::int32_t> ids;
        for (const TPost& e : stored)
            ids.push_back(e.Id);
        return ids;
    }
    // True while any entry still has Sending set; every run must clear the flag, including runs
    // that fail.
    bool AnySending() const {
        for (const TPost& e : *Posts)
            if (e.Sending)
                return true;
        return false;
    }
};

TEST_F(SendThreadTest, DopostCarriesItsFieldsInOrder) {
    // With TimeDiff 3, an entry written at 9:05 is sent as 6:05, which gives "7-3-2004-6-5" below.
    Params.TimeDiff = 3;
    TPost& e = Add(Cp("Заголовок"));
    e.Text = Cp("Первая\r\n[B]вторая[/B]");
    e.CurrentMusic = Cp("Группа - Песня");
    e.Private = true;
    e.Time = EncodeDateTime(2004, 3, 7, 9, 5, 0, 0);
    e.AttachName = "/no/such/file.gif"; // AttachFile is off: neither sent nor examined
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    ASSERT_EQ(1, server.Connections());
    const std::string request = server.Requests()[0];
    // The request line must be at offset 0, with nothing sent before it.
    EXPECT_EQ(0u, request.find("POST /journal_client3.0.php HTTP/1.1\r\n"));
    // Field order matters. The message gets a blank line and then a music line built from
    // CurrentMusic. The time is day-month-year-hour-minute without leading zeros.
    const std::vector<Field> expected = {
        {"action", "dopost"},
        {"login", "anna"},
        {"password", "secret"},
        {"title", Cp("Заголовок")},
        {"message",
         Cp("Первая\r\n[B]вторая[/B]") + "\r\n\r\n[I]Current music: [B]" + Cp("Группа - Песня") + "[/B][/I]"},
        {"privatepost", "1"},
        {"time", "7-3-2004-6-5"},
        {"nocomment", "0"},
    };
    EXPECT_EQ(expected, FieldsOf(request));
    // A published entry disappears from memory and from the saved store.
    EXPECT_TRUE(Ids().empty());
    EXPECT_TRUE(StoredIds().empty());
    EXPECT_TRUE(TheHost.MessageBoxes.empty());
    ASSERT_EQ(1u, TheHost.Posts.size());
    // Exactly one MSG_POSTS_CHANGED is posted, with WParam 0.
    EXPECT_EQ(MSG_POSTS_CHANGED, TheHost.Posts[0].Message);
    EXPECT_EQ(0, TheHost.Posts[0].WParam);
}

TEST_F(SendThreadTest, TimeIsShiftedByTimeDiffHours) {
    // SendTime subtracts Diff hours and rolls the date when needed. Diff 10 takes 9:05 back to
    // 23:05 on the 6th, and -10 moves it forward to 19:05.
    const TDateTime written = EncodeDateTime(2004, 3, 7, 9, 5, 0, 0);
    const struct {
        std::int32_t Diff;
        const char* Sent;
    } cases[] = {
        {0, "7-3-2004-9-5"}, {3, "7-3-2004-6-5"}, {-2, "7-3-2004-11-5"}, {10, "6-3-2004-23-5"}, {-10, "7-3-2004-19-5"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.Sent, TSendThread::SendTime(written, c.Diff)) << c.Diff;
}

TEST_F(SendThreadTest, AttachmentIsSentWhole) {
    // 300000 bytes whose pattern covers every byte value, zeros and CR/LF included, so any
    // text-style handling of the attachment would corrupt it. One byte more is refused in the
    // failure test below.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 256);
    const std::string path = Xdg.Dir.File("picture.png");
    WriteAll(path, bytes);
    TPost& e = Add("with picture");
    e.AttachFile = true;
    e.AttachName = path;
    e.NoComments = true;
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    ASSERT_EQ(1, server.Connections());
    const std::string request = server.Requests()[0];
    const auto fields = FieldsOf(request);
    // The eight dopost fields plus the attachment. NoComments turns nocomment into "1".
    ASSERT_EQ(9u, fields.size());
    EXPECT_EQ(Field("nocomment", "1"), fields[7]);
    EXPECT_EQ("attachment", fields[8].first);
    EXPECT_TRUE(fields[8].second == bytes) << "attachment differs";
    // Only the base name of the file is sent, and the content type is image/gif even for a .png
    // file.
    EXPECT_NE(std::string::npos,
              request.find("Content-disposition: form-data; name=\"attachment\"; filename=\"picture.png\"\r\n"
                           "Content-type: image/gif\r\n\r\n"));
    EXPECT_TRUE(Ids().empty());
}

// The service takes the first entry and refuses the second: the run stops there.
TEST_F(SendThreadTest, FirstRefusalStopsTheRun) {
    Add("one");
    Add("two");
    Add("three");
    // One reply per connection: the first entry is accepted and the second is answered with an
    // error element.
    FakeServer server({Ok, HttpReply("<status>ERROR</status><error>" + Cp("Нет доступа") + "</error>")});

    Run(server.HostPort());

    const auto requests = server.Requests();
    // The third entry is never requested.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("one", FieldValue(requests[0], "title"));
    EXPECT_EQ("two", FieldValue(requests[1], "title"));
    // Only entry 1 is removed, and the store on disk matches the list.
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), Ids());
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), StoredIds());
    EXPECT_FALSE(AnySending());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    // The box text is built from the error element of the reply.
    EXPECT_EQ(Cp("Ошибка: Нет доступа"), TheHost.MessageBoxes[0].Text);
    EXPECT_EQ(Cp("Ошибка"), TheHost.MessageBoxes[0].Caption);
    EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
    EXPECT_EQ(2u, TheHost.Posts.size());
}

TEST_F(SendThreadTest, SkipsEntriesMarkedNotSend) {
    // Ids 1 and 3 are drafts; only id 2 is sent.
    Add("draft", true);
    Add("ready");
    Add("later draft", true);
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    ASSERT_EQ(1, server.Connections());
    EXPECT_EQ("ready", FieldValue(server.Requests()[0], "title"));
    EXPECT_EQ("text of ready", FieldValue(server.Requests()[0], "message")); // no music line
    EXPECT_EQ((std::vector<std::int32_t>{1, 3}), Ids());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3}), StoredIds());
    EXPECT_TRUE(TheHost.MessageBoxes.empty());
}

TEST_F(SendThreadTest, AnIdPublishesThatEntryOnly) {
    Add("one");
    Add("two");
    Add("three");
    Add("draft", true);
    // The cases share one list, so after the first case removes entry 2, the later cases start
    // from {1, 3, 4}. An id that is a draft or is absent sends nothing and raises no message.
    const struct {
        std::int32_t PostId;
        int Sent;
        std::vector<std::int32_t> Left;
    } cases[] = {
        {2, 1, {1, 3, 4}},
        {4, 0, {1, 3, 4}},  // marked NotSend
        {99, 0, {1, 3, 4}}, // not in the store
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PostId);
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort(), c.PostId);
        EXPECT_EQ(c.Sent, server.Connections());
        if (c.Sent) {
            EXPECT_EQ("two", FieldValue(server.Requests()[0], "title"));
        }
        EXPECT_EQ(c.Left, Ids());
    }
    EXPECT_TRUE(TheHost.MessageBoxes.empty());
}

TEST_F(SendThreadTest, EachFailureKeepsTheEntryAndShowsItsMessage) {
    const std::string big = Xdg.Dir.File("big.gif");
    const std::string empty = Xdg.Dir.File("empty.gif");
    // One byte over the 300000 that AttachmentIsSentWhole sends successfully.
    WriteAll(big, std::string(300001, 'x'));
    WriteAll(empty, "");
    const std::string forged = Xdg.Dir.File("forged.gif");
    // An attachment whose bytes contain a full delimiter line must be refused just like text that
    // contains one.
    WriteAll(forged, "GIF89a\r\n" + Delimiter + "\r\n");
    // The path is quoted in windows-1251 like the rest of the message, whichever
    // encoding the stored path has.
    const std::string missingUtf8 = Xdg.Dir.File("картинка.gif");
    const std::string missingCp1251 = Xdg.Dir.File(Cp("картинка.gif"));
    // A missing file and an oversized file produce the same message, which quotes the path.
    const auto tooLarge = [](const std::string& path) {
        return Cp("Вложенный файл '") + Cp(path) +
               Cp("' не существует или его размер превышат предельный размер в 300 кб");
    };
    // The service answered without a verdict: it may have stored the entry.
    const std::string unknown = UnknownOutcomeText({false, Cp("Запись 1 «title»")});
    const struct {
        const char* What;
        std::string Text;
        std::string Attach;
        std::string Reply;
        int Connections;
        std::string Message;
    } cases[] = {
        {"empty text", "", "", Ok, 0, Cp("Текст записи пустой")},
        {"missing attachment", "x", Xdg.Dir.File("none.gif"), Ok, 0, tooLarge(Xdg.Dir.File("none.gif"))},
        {"attachment too large", "x", big, Ok, 0, tooLarge(big)},
        {"missing attachment, UTF-8 name", "x", missingUtf8, Ok, 0, tooLarge(missingUtf8)},
        {"missing attachment, windows-1251 name", "x", missingCp1251, Ok, 0, tooLarge(missingUtf8)},
        {"empty attachment", "x", empty, Ok, 0, Cp("Не удается прочитать файл")},
        {"text holding the delimiter", "a\r\n" + Delimiter + "\r\nb", "", Ok, 0, HoldsDelimiter},
        {"attachment holding the delimiter", "x", forged, Ok, 0, HoldsDelimiter},
        {"lower-case ok", "x", "", HttpReply("<status>ok</status>"), 1, unknown},
        {"neither status nor error", "x", "", HttpReply("<html>busy</html>"), 1, unknown},
        {"status without error", "x", "", HttpReply("<status>FAIL</status><error></error>"), 1, unknown},
        {"error page", "x", "", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 1, unknown},
    };
    // Each case starts from a fresh list, fresh marks and no message boxes. Unlinking the marks
    // file keeps a mark left by an earlier unknown-outcome case from carrying over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TheHost.MessageBoxes.clear();
        Posts = std::make_unique<TPostList>("anna", StoreFile);
        ::unlink(MarksFile.c_str());
        Marks = std::make_unique<TSendMarks>(MarksFile);
        // "title" becomes id 1, which fails; "next" becomes id 2 and must not be sent, because the
        // run stops at the first failure.
        TPost& e = Add("title");
        e.Text = c.Text;
        e.AttachFile = !c.Attach.empty();
        e.AttachName = c.Attach;
        Add("next");
        FakeServer server(c.Reply, FakeServer::Mode::CloseAfterReply);

        Run(server.HostPort());

        EXPECT_EQ(c.Connections, server.Connections());
        EXPECT_EQ((std::vector<std::int32_t>{1, 2}), Ids());
        EXPECT_FALSE(AnySending());
        ASSERT_EQ(1u, TheHost.MessageBoxes.size());
        EXPECT_EQ(c.Message, TheHost.MessageBoxes[0].Text);
        EXPECT_EQ(Cp("Ошибка"), TheHost.MessageBoxes[0].Caption);
        EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
        // Only an entry whose request went out without a verdict keeps its mark.
        TSendMarks stored(MarksFile);
        stored.Load();
        // Only an unknown outcome keeps entry 1's mark, both on disk and in memory.
        EXPECT_EQ(c.Message == unknown, stored.Has(TSendMark::Entry(1)));
        EXPECT_EQ(c.Message == unknown, Marks->Has(TSendMark::Entry(1)));
    }
    // No case writes the store file at all, so it stays empty.
    EXPECT_EQ("", ReadAll(StoreFile)) << "a failed entry saved the store";
}

TEST_F(SendThreadTest, UnreachableServiceIsReportedAndTheEntryKept) {
    // The server is built and destroyed only to obtain a port with nothing listening on it, so the
    // connection fails.
    int port;
    {
        FakeServer gone(Ok, FakeServer::Mode::CloseAfterReply);
        port = gone.Port();
    }
    Add("one");
    Run("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ((std::vector<std::int32_t>{1}), Ids());
    EXPECT_FALSE(AnySending());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(Cp("Не удается установить соединение.\r\nПроверьте, подключен ли Ваш компьютер к интернету"),
              TheHost.MessageBoxes[0].Text);
}

// The service has the entry but the file still lists it: the user must hear that
// it was published, or would publish it again.
TEST_F(SendThreadTest, SaveFailingAfterPublishingSaysTheEntryWasPublished) {
    // A regular file named "file" makes the store path file/user.bin impossible to write, so the
    // save at the end of the run fails.
    WriteAll(Xdg.Dir.File("file"), "not a folder");
    Posts = std::make_unique<TPostList>("anna", Xdg.Dir.File("file/user.bin"));
    Add("one");
    Add("two");
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);

    Run(server.HostPort());

    // Both entries are still published and removed from memory; only the final save fails.
    EXPECT_EQ(2, server.Connections()) << "the store is saved once, after the run";
    EXPECT_EQ((std::vector<std::int32_t>{}), Ids());
    EXPECT_FALSE(AnySending());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    const std::string& text = TheHost.MessageBoxes[0].Text;
    // The message must begin with the published notice and also contain the write error.
    EXPECT_EQ(0u, text.find(Cp("Запись опубликована"))) << Cp1251ToUtf8(text);
    EXPECT_NE(std::string::npos, text.find(WriteErrorText()));
    EXPECT_EQ(miError, TheHost.MessageBoxes[0].Icon);
    // Both stay accepted on disk for the next login, never asked about.
    EXPECT_EQ((std::vector<std::string>{"1:a", "2:a"}), MarksOnDisk(MarksFile));
}

TEST_F(SendThreadTest, ExchangeDrivesTheActivityBar) {
    Add("one");
    RecordingBar bar;
    {
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort(), 0, &bar);
    }
    // The calls recorded for one successful exchange, in the order they must happen.
    const std::vector<std::string> expected = {"show",  "at 0",          "to 50 in 5000", "at 0", "to 50 in 5000",
                                               "at 50", "to 80 in 5000", "at 100",        "hide"};
    EXPECT_EQ(expected, bar.Calls);

    bar.Calls.clear();
    Add("two");
    int port;
    {
        // The second run targets a port with no listener; the last call must still hide the bar.
        FakeServer gone(Ok, FakeServer::Mode::CloseAfterReply);
        port = gone.Port();
    }
    Run("127.0.0.1:" + std::to_string(port), 0, &bar);
    ASSERT_FALSE(bar.Calls.empty());
    EXPECT_EQ("hide", bar.Calls.back()) << "the bar stays up after a failed exchange";
}

// When each request reaches the service, the entry is marked on disk and every
// entry published before it has an accepted mark; user.bin is written once, at
// the end, and only then do the accepted marks go.
TEST_F(SendThreadTest, EachEntryIsMarkedAndTheStoreSavedOnceAtTheEnd) {
    Add("one");
    Add("two");
    Add("three");
    Add("kept", true);
    // Saving first puts all four entries on disk, so each snapshot taken during the run shows what
    // the thread has not yet written.
    Posts->Save();
    // Counts the file replacements made in the folder; Take reports them per file name.
    Replacements replaced(Xdg.Dir.Path);
    std::vector<std::vector<std::int32_t>> storedAtRequest;
    std::vector<std::vector<std::string>> marksAtRequest;
    FakeServer::Script script{{}, FakeServer::Mode::CloseAfterReply, 0};
    // The flag alternates, so each request gets one snapshot and one Ok piece, and the next call
    // returns false to end that reply.
    script.More = [&, answered = false](std::string& piece) mutable {
        if (answered)
            return answered = false;
        storedAtRequest.push_back(StoredIds());
        marksAtRequest.push_back(MarksOnDisk(MarksFile));
        piece = Ok;
        return answered = true;
    };
    FakeServer server(script);

    Run(server.HostPort());

    // The store is unchanged at every request, because it is only written after the run.
    EXPECT_EQ((std::vector<std::vector<std::int32_t>>(3, {1, 2, 3, 4})), storedAtRequest);
    // Entry n carries the "n:s" mark while its request is out, and earlier entries carry "n:a".
    // For example, at the third request the marks are 1:a, 2:a, 3:s.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1:s"}, {"1:a", "2:s"}, {"1:a", "2:a", "3:s"}}), marksAtRequest);
    EXPECT_EQ(1, replaced.Take()["user.bin"]) << "one save for the run";
    // After the single save only the draft remains, and the marks are cleared.
    EXPECT_EQ((std::vector<std::int32_t>{4}), StoredIds());
    EXPECT_TRUE(MarksOnDisk(MarksFile).empty()) << "published and saved: no mark stays";
}

// The reply for the second entry never comes: it stays marked, the run stops,
// and it is published again only when the user says so.
TEST_F(SendThreadTest, UnknownOutcomeKeepsTheMarkAndPublishingAgainAsksFirst) {
    Add("one");
    Add("two");
    Add("three");
    {
        // The first connection is answered Ok; the second is reset after the request arrives, so
        // entry two gets no verdict.
        FakeServer server(std::vector<FakeServer::Script>{{{Ok}, FakeServer::Mode::CloseAfterReply, 0},
                                                          {{}, FakeServer::Mode::ResetAfterRequest, 0}},
                          "127.0.0.1");
        Run(server.HostPort());
        EXPECT_EQ(2, server.Connections());
    }
    // Entry 1 is saved as published, entry two is kept, and entry three is never tried.
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), StoredIds());
    ASSERT_EQ(1u, TheHost.MessageBoxes.size());
    EXPECT_EQ(UnknownOutcomeText({false, Cp("Запись 2 «two»")}), TheHost.MessageBoxes[0].Text);
    {
        TSendMarks marks(MarksFile);
        marks.Load();
        EXPECT_TRUE(marks.Has(TSendMark::Entry(2)));
    }

    // Second run: the confirm callback refuses, so entry two is asked about and skipped while
    // entry three is sent.
    std::vector<std::string> asked;
    Confirm = [&](const TResendQuery& query) {
        asked.push_back(query.Name);
        return false;
    };
    {
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort());
        ASSERT_EQ(1, server.Connections());
        EXPECT_EQ("three", FieldValue(server.Requests()[0], "title"));
    }
    EXPECT_EQ((std::vector<std::string>{Cp("Запись 2 «two»")}), asked);
    // Entry two stays in the store and keeps its mark.
    EXPECT_EQ((std::vector<std::int32_t>{2}), StoredIds());
    EXPECT_TRUE(Marks->Has(TSendMark::Entry(2)));

    // Third run targets id 2 and confirms, so it is sent and both the store and the marks end up
    // empty.
    Confirm = [](const TResendQuery&) { return true; };
    {
        FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
        Run(server.HostPort(), 2);
        EXPECT_EQ(1, server.Connections());
    }
    EXPECT_TRUE(StoredIds().empty());
    TSendMarks marks(MarksFile);
    marks.Load();
    EXPECT_TRUE(marks.Empty());
}

} // namespace
