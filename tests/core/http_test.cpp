/*
 * Drives THTTPRequest exchanges against FakeServer instances on loopback and checks the reply
 * bytes, the error messages, the order of the progress hooks and the timing. Each test points the
 * service host at a fake server (the fixture saves and restores the previous host), builds a
 * TRequest and runs it on a ProbeThread. The ProbeThread calls Exchange for each request in turn
 * and records replies, errors and the state of the buffer. CountingHost runs synchronized calls
 * inline and counts their depth, so ProbeThread can flag any hook that ran outside one. The last
 * test checks HasNonLoopbackAddress over interface lists that InterfaceList builds in memory.
 */
#include "core/error.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/fakeserver.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = FakeServer::Mode;

// Built with Cp, as every expected message in this file is, so it compares byte for byte with the
// text of the thrown Exception.
const std::string ConnectionFailed =
    Cp("Не удается установить соединение.\r\nПроверьте, подключен ли Ваш компьютер к интернету");

// Counts the depth of synchronized calls, so hooks can tell they run inside one.
class CountingHost : public InlineHost {
public:
    void Synchronize(const std::function<void()>& call) override {
        // The counting runs inside the base class's Synchronize, so Depth is raised only while the
        // call itself runs; a nested Synchronize raises it once more and lowers it back.
        InlineHost::Synchronize([&] {
            ++Depth;
            call();
            --Depth;
        });
    }
    // The pause the host reports between steps. The pause test sets 100, and the abort cases set
    // values from 0 up to 60000.
    int PauseMs() const override { return Pause; }
    // Above zero only while a Synchronize call is in progress; ProbeThread::Record reads it to
    // tell synchronized hooks apart.
    int Depth = 0;
    int Pause = 0;
};

// Runs one or more exchanges on its own thread and records what the hooks saw.
class ProbeThread : public THTTPRequest {
public:
    // The requests are held as plain pointers and not owned, so callers must keep them alive until
    // the thread has been waited for.
    ProbeThread(CountingHost& host, std::vector<TRequest*> requests,
                TConnectionSettings connection = TConnectionSettings::Direct())
        : THTTPRequest(host, std::move(connection))
        , Counting(host)
        , Requests(std::move(requests)) {}
    // Waits again on destruction, so the thread is finished before the members that Execute writes
    // are destroyed.
    ~ProbeThread() override { WaitFor(); }

    // Starts the thread and blocks until it ends. Took therefore covers the whole job, including
    // the host's pauses and any timeouts, which is what the timing assertions compare.
    void Run() {
        const auto start = Clock::now();
        Resume();
        WaitFor();
        Took = Clock::now() - start;
    }

    std::vector<std::string> Events;
    std::vector<std::string> Replies;
    std::string Error;
    // Set only in the failure path: whether Exchange had left no buffer behind when it threw.
    bool BufferNullAfterFailure = false;
    bool WrittenAtFailure = false; // the failed exchange had written its request whole
    // Starts true and is ANDed after each reply. One reply whose byte at Buffer[BufferSize] is not
    // zero, or a null Buffer, makes it false for the rest of the job.
    bool ZeroByteAfterReply = true;
    // When set, no buffer is released between exchanges. The next Exchange then has to replace the
    // previous reply by itself, and the last buffer can still be read after Run.
    bool KeepLastBuffer = false;
    Clock::duration Took{};

protected:
    // Runs the requests in order and collects each reply. The first Exception stops the loop, so
    // later requests are never tried and Replies holds only the exchanges that succeeded before
    // it.
    void Execute() override {
        try {
            for (TRequest* request : Requests) {
                Exchange(*request);
                // The reply is copied into a string before the buffer can be released below.
                Replies.emplace_back(Reply());
                ZeroByteAfterReply = ZeroByteAfterReply && Buffer && Buffer[BufferSize] == '\0';
                if (!KeepLastBuffer)
                    ReleaseBuffer();
            }
        } catch (const Exception& e) {
            Error = e.what();
            // Captured inside the catch, at the moment of failure, so the flags describe the
            // exchange that threw.
            BufferNullAfterFailure = Buffer == nullptr;
            // Tells whether the failed exchange had sent its whole request; the abort cases
            // compare this against their Written column.
            WrittenAtFailure = RequestWritten();
        }
    }
    void StartWork() override { Record("start"); }
    // Each hook only records its name. The progress hook also adds ProgressFrom, ProgressTo and
    // ProgressTime, giving for example "show 0/50/5000".
    void ShowProgress() override {
        Record("show " + std::to_string(ProgressFrom) + "/" + std::to_string(ProgressTo) + "/" +
               std::to_string(ProgressTime));
    }
    void FinishWork() override { Record("finish"); }

private:
    void Record(const std::string& event) {
        // Marks events raised outside any Synchronize call. A hook that skipped synchronization
        // therefore makes the event list differ from the expected one.
        Events.push_back(Counting.Depth > 0 ? event : event + " (unsynchronized)");
    }

    CountingHost& Counting;
    std::vector<TRequest*> Requests;
};

// The hook order of one successful exchange: start, progress 0 to 50, progress 50 to 80, a final
// step reporting 100 with target 0, then finish. Failed exchanges stop after fewer progress steps.
const std::vector<std::string> SuccessEvents = {"start", "show 0/50/5000", "show 50/80/5000", "show 100/0/5000",
                                                "finish"};

class ExchangeTest : public ::testing::Test {
protected:
    // Every test changes the global service host through SetServiceHost. Saving it here and
    // restoring it in TearDown keeps the change from carrying into the next test.
    void SetUp() override { SavedHost = ServiceHost(); }
    void TearDown() override { SetServiceHost(SavedHost); }

    // A small built request, addressed to the service of this moment or as connection says.
    std::unique_ptr<TRequest> MakeRequest(const TConnectionSettings& connection = TConnectionSettings::Direct()) {
        auto request = std::make_unique<TRequest>(connection);
        request->AddField(ftText, "action", "checkmessages");
        request->AddField(ftText, "login", Cp("анна"));
        // Build has to run before the request is sent; RequestNeverBuiltIsNotSent shows that an
        // unbuilt request fails to send.
        request->Build();
        return request;
    }

    // One exchange against server (as the service), with a timeout.
    std::unique_ptr<ProbeThread> ExchangeWith(const FakeServer& server, int timeoutMs = 20000) {
        // The host is set before the request is made, because MakeRequest addresses the request to
        // the service host of that moment.
        SetServiceHost(server.HostPort());
        Request = MakeRequest();
        auto probe = std::make_unique<ProbeThread>(Host, std::vector<TRequest*>{Request.get()});
        // The default of 20000 is long enough that only a fault would reach it; the tests that
        // expect a timeout pass short values.
        probe->TimeoutMs = timeoutMs;
        probe->Run();
        return probe;
    }

    // A direct connection turned through the proxy at port, as "user" with "secret".
    static TConnectionSettings ThroughProxy(int port) {
        TConnectionSettings connection = TConnectionSettings::Direct();
        connection.UseProxy = true;
        connection.ProxyHost = "127.0.0.1";
        connection.ProxyPort = port;
        connection.ProxyAuth = true;
        connection.ProxyUser = "user";
        connection.ProxyPassword = "secret";
        return connection;
    }

    static std::string WireBytes(const TRequest& request) {
        // The exact bytes the request puts on the wire, compared with what a fake server received.
        return std::string(request.GetData(), static_cast<std::size_t>(request.GetSize()));
    }

    TempDir Dir;
    // Shared by every probe a test makes, so a Pause set here applies to all of them.
    CountingHost Host;
    std::unique_ptr<TRequest> Request;
    std::string SavedHost;
};

TEST_F(ExchangeTest, ReadsReplyUntilTheServerClosesAndSendsTheRequestBytesExactly) {
    const std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<status>OK</status><error></error>";
    // The server closes after replying, so the end of the connection ends the reply. Reply returns
    // the whole response, status line and headers included.
    FakeServer server(reply, Mode::CloseAfterReply);
    const auto probe = ExchangeWith(server);

    EXPECT_EQ(probe->Error, "");
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_EQ(probe->Replies[0], reply);
    EXPECT_TRUE(probe->ZeroByteAfterReply);
    EXPECT_EQ(ReadTag(probe->Replies[0], "status"), "OK");
    EXPECT_EQ(probe->Events, SuccessEvents);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], WireBytes(*Request));
}

TEST_F(ExchangeTest, EmptyReplyGivesABufferWithOnlyTheZeroByte) {
    FakeServer server("", Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    Request = MakeRequest();
    auto probe = std::make_unique<ProbeThread>(Host, std::vector<TRequest*>{Request.get()});
    // Keeps the buffer past Run. An empty reply still yields a non-null buffer whose only byte is
    // the terminator, and ReleaseBuffer then sets it back to null.
    probe->KeepLastBuffer = true;
    probe->Run();

    EXPECT_EQ(probe->Error, "");
    ASSERT_NE(probe->Buffer, nullptr);
    EXPECT_EQ(probe->BufferSize, 0u);
    EXPECT_EQ(probe->Buffer[0], '\0');
    EXPECT_EQ(ReadTag(probe->Reply(), "status"), "");
    EXPECT_EQ(probe->Events, SuccessEvents);
    probe->ReleaseBuffer();
    EXPECT_EQ(probe->Buffer, nullptr);
}

TEST_F(ExchangeTest, FailuresGiveTheirMessageAndFinishWorkOnce) {
    struct Case {
        const char* Name;
        std::function<std::unique_ptr<FakeServer>()> Server;
        std::string Message;
        std::vector<std::string> Events;
    };
    const std::vector<Case> cases = {
        {"refused",
         [] {
             // A port that was free a moment ago and has nobody listening now.
             auto gone = std::make_unique<FakeServer>("", Mode::CloseAfterReply);
             // The server is destroyed right after giving up its port, so a connect to that port
             // is refused.
             const int port = gone->Port();
             gone.reset();
             // The service is pointed at the freed port inside the factory, since there is no
             // server left to take HostPort from; the null result leaves nothing to keep alive.
             SetServiceHost("127.0.0.1:" + std::to_string(port));
             return std::unique_ptr<FakeServer>();
         },
         ConnectionFailed,
         {"start", "show 0/50/5000", "finish"}},
        {"never answers",
         [] {
             // NeverAnswer accepts the connection but sends nothing, so the request gets written
             // and the timeout ends the wait. The events therefore include the 50/80 step that the
             // refused case never reaches.
             auto server = std::make_unique<FakeServer>("", Mode::NeverAnswer);
             SetServiceHost(server->HostPort());
             return server;
         },
         Cp("Истекло время ожидания"),
         {"start", "show 0/50/5000", "show 50/80/5000", "finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Kept in a named value so the server lives for the rest of the iteration; it is null for
        // the refused case.
        const auto server = c.Server();
        Request = MakeRequest();
        ProbeThread probe(Host, {Request.get()});
        // A short timeout keeps the case that never answers quick.
        probe.TimeoutMs = 300;
        probe.Run();
        EXPECT_EQ(probe.Error, c.Message);
        EXPECT_TRUE(probe.BufferNullAfterFailure);
        EXPECT_EQ(probe.Events, c.Events);
    }
}

TEST_F(ExchangeTest, ProxyOnSendsTheSameBytesToTheProxyAddress) {
    FakeServer proxy("HTTP/1.0 200 OK\r\n\r\n<status>OK</status>", Mode::CloseAfterReply);
    FakeServer service("HTTP/1.0 200 OK\r\n\r\n<status>direct</status>", Mode::CloseAfterReply);
    SetServiceHost(service.HostPort());
    // The proxy and the service both listen. Each reply carries a different status, which shows
    // who answered, and the service's connection count must stay at zero.
    const TConnectionSettings connection = ThroughProxy(proxy.Port());
    Request = MakeRequest(connection);
    ProbeThread probe(Host, {Request.get()}, connection);
    probe.Run();

    EXPECT_EQ(probe.Error, "");
    ASSERT_EQ(probe.Replies.size(), 1u);
    EXPECT_EQ(ReadTag(probe.Replies[0], "status"), "OK");
    EXPECT_EQ(service.Connections(), 0);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0], WireBytes(*Request));
    // Through a plain HTTP proxy the request line keeps its path form, the same bytes as a direct
    // request. rfind from position 0 checks that this line is a prefix.
    EXPECT_EQ(proxy.Requests()[0].rfind("POST /journal_client3.0.php HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ExchangeTest, ProxyAddressIsUsedOnlyWhileUseProxyIsOn) {
    FakeServer proxy("HTTP/1.0 200 OK\r\n\r\n<status>proxy</status>", Mode::CloseAfterReply);
    FakeServer service("HTTP/1.0 200 OK\r\n\r\n<status>direct</status>", Mode::CloseAfterReply);
    SetServiceHost(service.HostPort());
    TGeneralParams general(Dir.File("zenk.cfg"));
    general.ProxyHost = "127.0.0.1";
    general.ProxyPort = proxy.Port();
    general.ProxyAuth = true;
    // TConnectionSettings::Current reads the general params when it is called. This job is made
    // while UseProxy is still off.
    auto request = MakeRequest(TConnectionSettings::Current(&general));
    ProbeThread direct(Host, {request.get()}, TConnectionSettings::Current(&general));
    general.UseProxy = true; // taken when the job was made: this one still goes direct
    direct.Run();
    ASSERT_EQ(direct.Replies.size(), 1u);
    EXPECT_EQ(ReadTag(direct.Replies[0], "status"), "direct");
    EXPECT_EQ(proxy.Connections(), 0);

    // Made after UseProxy was set, so this job goes through the proxy; the same built request
    // serves both jobs.
    ProbeThread viaProxy(Host, {request.get()}, TConnectionSettings::Current(&general));
    viaProxy.Run();
    ASSERT_EQ(viaProxy.Replies.size(), 1u);
    EXPECT_EQ(ReadTag(viaProxy.Replies[0], "status"), "proxy");
}

TEST_F(ExchangeTest, RefusedTunnelShowsTheProxyStatusLineAsPlainText) {
    struct Case {
        const char* Name;
        std::string Answer;
        std::string Shown;
    };
    // The refusals include a 200 status line that ends before the blank line closing the headers.
    // The text shown is the first line only, without control characters. In the second case ESC,
    // BEL, DEL and the tab are dropped, which leaves "[31mAuthneeded".
    const std::vector<Case> cases = {
        {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"control characters", "HTTP/1.1 407 \x1b[31mAuth\x07\x7f\tneeded\r\n\r\n", "HTTP/1.1 407 [31mAuthneeded"},
        {"no HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", "SSH-2.0-OpenSSH"},
        {"closed without a blank line", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer proxy(c.Answer, Mode::CloseAfterReply);
        // The https service host makes the exchange open a CONNECT tunnel to port 443 through the
        // proxy, as the expected proxy input below shows.
        SetServiceHost("https://journal.example.org");
        const TConnectionSettings connection = ThroughProxy(proxy.Port());
        Request = MakeRequest(connection);
        ProbeThread probe(Host, {Request.get()}, connection);
        probe.TimeoutMs = 2000;
        probe.Run();

        EXPECT_EQ(probe.Error, Cp("Прокси-сервер отказал в соединении: ") + c.Shown);
        // A refused tunnel stops after the first progress step, as a refused connection does.
        EXPECT_EQ(probe.Events, (std::vector<std::string>{"start", "show 0/50/5000", "finish"}));
        // Only the CONNECT reached the proxy, with its authorization; never the request.
        EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"CONNECT journal.example.org:443 HTTP/1.1\r\n"
                                                             "Host: journal.example.org:443\r\n"
                                                             "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"});
    }
}

TEST_F(ExchangeTest, KeepAliveReplyWithContentLengthEndsWithoutWaiting) {
    // Header names in any case; the body is cut at the announced length.
    for (const std::string name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
        SCOPED_TRACE(name);
        // The 3000 bytes of filler make the body span several reads.
        const std::string body = "<status>OK</status><body>" + std::string(3000, 'x') + "</body>";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n" + name + ": " + std::to_string(body.size()) + "\r\n\r\n";
        // The body arrives in three writes with the Script's third value as the gap between them,
        // and the connection stays open. Only the announced length can end the read.
        FakeServer server(FakeServer::Script{{reply, body.substr(0, 1000), body.substr(1000)}, Mode::KeepOpen, 30});
        const auto probe = ExchangeWith(server, 20000);

        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        EXPECT_EQ(probe->Replies[0], reply + body);
        EXPECT_EQ(ReadTag(probe->Replies[0], "status"), "OK");
        // Waiting for the server to close would take the whole 20-second timeout.
        EXPECT_LT(probe->Took, std::chrono::seconds(10));
        EXPECT_EQ(probe->Events, SuccessEvents);
    }
}

TEST_F(ExchangeTest, ChunkedReplyReachesTheReaderWithoutFraming) {
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string body = Cp("<status>OK</status><body><subject>Привет, мир</subject>") + std::string(700, 'z') +
                             "<count>12345</count></body>";
    struct Case {
        const char* Name;
        std::string Encoded;
        Mode After;
    };
    // The third case checks that a size can be written in upper case, that a size may carry an
    // extension such as ";name=value", and that a trailer line after the final zero chunk is
    // dropped.
    const std::vector<Case> cases = {
        // Sizes that split the subject value, the tags and a number across chunks.
        {"small chunks, kept open", FakeServer::Chunked(body, {7, 3, 11, 1, 200}), Mode::KeepOpen},
        {"one chunk, closed", FakeServer::Chunked(body, {body.size()}), Mode::CloseAfterReply},
        {"upper-case sizes, extensions and a trailer",
         "1A;name=value\r\n" + body.substr(0, 26) + "\r\n" +
             [&] {
                 // The second size is written in upper-case hex with %zX: body.size() - 26 follows
                 // the 1A, that is 26, of the first chunk.
                 char size[16];
                 std::snprintf(size, sizeof size, "%zX", body.size() - 26);
                 return std::string(size);
             }() +
             "\r\n" + body.substr(26) + "\r\n0\r\nX-Checksum: 1\r\n\r\n",
         Mode::KeepOpen},
        {"Transfer-Encoding in lower case wins over Content-Length", FakeServer::Chunked(body, {64}), Mode::KeepOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string head = headers;
        // This case replaces the headers. A chunked Transfer-Encoding is obeyed whatever its
        // letter case, and the content-length of 5 is ignored, so the whole body comes through.
        if (std::string(c.Name).find("lower case") != std::string::npos)
            head = "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\ncontent-length: 5\r\n\r\n";
        // Sent in small pieces so chunk lines and data arrive in separate reads.
        std::vector<std::string> pieces{head};
        // Pieces of 97 bytes do not line up with the chunk sizes, so size lines and data are split
        // across reads.
        for (std::size_t pos = 0; pos < c.Encoded.size(); pos += 97)
            pieces.push_back(c.Encoded.substr(pos, 97));
        FakeServer server(FakeServer::Script{pieces, c.After, 2});
        const auto probe = ExchangeWith(server, 20000);

        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        // The reply holds the headers followed by the decoded body, without sizes, extensions or
        // trailer.
        EXPECT_EQ(probe->Replies[0], head + body);
        EXPECT_EQ(ReadTag(probe->Replies[0], "subject"), Cp("Привет, мир"));
        EXPECT_EQ(ReadTag(probe->Replies[0], "count"), "12345");
        EXPECT_TRUE(probe->ZeroByteAfterReply);
        EXPECT_LT(probe->Took, std::chrono::seconds(10));
    }
}

TEST_F(ExchangeTest, ChunkedReplyCutShortKeepsWhatWasDecoded) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* Name;
        std::string Encoded;
        Mode After;
        std::string Kept;
    };
    // Each case ends the connection mid-stream, and what was decoded so far is kept. In the first
    // case the 5-byte chunk gives "<a>1<". The size 10, that is 16 bytes, is then followed by only
    // the 8 bytes "/a><b>tw" before the close.
    const std::vector<Case> cases = {
        {"closed in the middle of a chunk", "5\r\n<a>1<\r\n10\r\n/a><b>tw", Mode::CloseAfterReply, "<a>1</a><b>tw"},
        {"closed inside a size line", "3\r\n<a>\r\n1", Mode::CloseAfterReply, "<a>"},
        {"huge size, few bytes", "7fffffffffff\r\n<a>x</a>", Mode::CloseAfterReply, "<a>x</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server(FakeServer::Script{{head, c.Encoded}, c.After, 10});
        // No case needs to wait out the 500 ms timeout, since every server closes.
        const auto probe = ExchangeWith(server, 500);
        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        EXPECT_EQ(probe->Replies[0], head + c.Kept);
        EXPECT_TRUE(probe->ZeroByteAfterReply);
    }
}

TEST_F(ExchangeTest, BrokenChunkedFramingKeepsTheBodyAsReceived) {
    // A body that is no chunked data at all may still carry the service's answer: an
    // accepted entry must not be reported as failed and published twice.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* Name;
        std::string Body;
        Mode After;
    };
    // Each body breaks the framing in a different place. In every case the expected reply is the
    // headers plus the body exactly as sent, never a partial decode.
    const std::vector<Case> cases = {
        {"plain body under a chunked header", "<status>OK</status><error></error>", Mode::CloseAfterReply},
        {"size that is no number, kept open", "3\r\n<a>\r\nzz\r\nmore\r\n0\r\n\r\n", Mode::KeepOpen},
        {"data longer than its size", "2\r\n<a>\r\n0\r\n\r\n", Mode::CloseAfterReply},
        {"size beyond any buffer", "3\r\n<a>\r\nfffffffffffffffff\r\nxyz", Mode::CloseAfterReply},
        {"endless size line", "3\r\n<a>\r\n" + std::string(10000, '1'), Mode::CloseAfterReply},
        {"good chunk, then a plain answer", "3\r\n<a>\r\n<status>OK</status>", Mode::CloseAfterReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server(FakeServer::Script{{head, c.Body}, c.After, 10});
        const auto probe = ExchangeWith(server, 500);
        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        EXPECT_EQ(probe->Replies[0], head + c.Body);
        EXPECT_TRUE(probe->ZeroByteAfterReply);
    }
    // After the loop, a plain answer under a chunked header still yields a readable status tag.
    FakeServer accepted(head + "<status>OK</status>", Mode::CloseAfterReply);
    const auto probe = ExchangeWith(accepted);
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_EQ(ReadTag(probe->Replies[0], "status"), "OK");
}

TEST_F(ExchangeTest, ReplyWithoutUsableLengthIsReadUntilClose) {
    // No length, a non-chunked coding, a length that is no number, two different
    // lengths, an interim 1xx reply: all read to the end, unchanged.
    const std::vector<std::string> replies = {
        "HTTP/1.1 200 OK\r\n\r\n<status>OK</status>",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n<status>OK</status>",
        "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n<status>OK</status>",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n<status>OK</status>",
        "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n<status>OK</status>",
        "<status>OK</status> not HTTP at all\r\nContent-Length: 0\r\n\r\n",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        // Split after 20 bytes so the headers arrive across two reads.
        FakeServer server(FakeServer::Script{{reply.substr(0, 20), reply.substr(20)}, Mode::CloseAfterReply, 20});
        const auto probe = ExchangeWith(server);
        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        EXPECT_EQ(probe->Replies[0], reply);
        EXPECT_EQ(ReadTag(probe->Replies[0], "status"), "OK");
    }
}

TEST_F(ExchangeTest, KeptOpenReplyWithoutLengthEndsAtTheReadTimeout) {
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\n<status>OK</status>";
    FakeServer server(reply, Mode::KeepOpen);
    // The connection stays open with no length, so only the 300 ms timeout ends the read. The
    // timeout ends the reply here instead of failing the exchange.
    const auto probe = ExchangeWith(server, 300);
    EXPECT_EQ(probe->Error, "");
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_EQ(probe->Replies[0], reply);
}

// Bytes 0 to 255 over and over, with a period that does not divide the piece size.
std::string Pattern(std::size_t size) {
    // i * 7 walks through the byte values, and adding i / 251 shifts the sequence every 251 bytes.
    // For example, i = 251 gives (1757 + 1) & 0xff = 222.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST_F(ExchangeTest, LongRepliesArriveWholeAcrossBufferGrowth) {
    // Around the first growth (more than 50000 - 512 received), the second, and 5 MB.
    for (const std::size_t size : {49487u, 49488u, 49489u, 50000u, 50001u, 99488u, 99489u, 5u * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const std::string reply = Pattern(size);
        FakeServer server(reply, Mode::CloseAfterReply);
        const auto probe = ExchangeWith(server);
        EXPECT_EQ(probe->Error, "");
        ASSERT_EQ(probe->Replies.size(), 1u);
        EXPECT_EQ(probe->Replies[0].size(), size);
        // EXPECT_TRUE on == keeps a failing 5 MB comparison from printing both strings in full.
        EXPECT_TRUE(probe->Replies[0] == reply);
    }
}

TEST_F(ExchangeTest, LongKeepAliveReplyWithContentLengthEndsAtItsLength) {
    const std::string body = Pattern(5 * 1024 * 1024);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The whole 5 MB body goes out in one write and the connection stays open, so only
    // Content-Length can end the read within the 10 second bound.
    FakeServer server(FakeServer::Script{{head, body}, Mode::KeepOpen, 0});
    const auto probe = ExchangeWith(server, 20000);
    EXPECT_EQ(probe->Error, "");
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_TRUE(probe->Replies[0] == head + body);
    EXPECT_LT(probe->Took, std::chrono::seconds(10));
}

TEST_F(ExchangeTest, SecondExchangeStartsFreshAndEachRunsItsHooks) {
    FakeServer server("HTTP/1.0 200 OK\r\n\r\n<n>1</n>", Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    auto first = MakeRequest();
    auto second = MakeRequest();
    ProbeThread probe(Host, {first.get(), second.get()});
    probe.KeepLastBuffer = true; // the second Exchange must not leak the first reply
    probe.Run();
    EXPECT_EQ(probe.Error, "");
    ASSERT_EQ(probe.Replies.size(), 2u);
    EXPECT_EQ(probe.Replies[1], "HTTP/1.0 200 OK\r\n\r\n<n>1</n>");
    // Each exchange runs the full hook sequence, so the expected events are the success list
    // twice.
    std::vector<std::string> twice = SuccessEvents;
    twice.insert(twice.end(), SuccessEvents.begin(), SuccessEvents.end());
    EXPECT_EQ(probe.Events, twice);
    // Each exchange opens its own connection, because the server closes after every reply.
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(ExchangeTest, PausesOfTheHostSeparateTheSteps) {
    Host.Pause = 100;
    FakeServer server("HTTP/1.0 200 OK\r\n\r\n<status>OK</status>", Mode::CloseAfterReply);
    const auto probe = ExchangeWith(server);
    EXPECT_EQ(probe->Error, "");
    // With 100 per pause, a job of at least 300 ms means at least three pauses ran during one
    // exchange.
    EXPECT_GE(probe->Took, std::chrono::milliseconds(300));
}

// A listener whose queue of connections is full, so a further connect hangs.
class FullBacklog {
public:
    // Listens with a backlog of 0 and fills it with four non-blocking connects, so a further
    // connect is not accepted and hangs. The 100 ms sleep gives the fillers' handshakes time to
    // finish.
    FullBacklog() {
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address is zeroed, so bind gets port 0 and the system chooses the port; getsockname
        // reads the chosen port back into address.
        if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(Listener, 0) != 0 || ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        Port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
            Fillers.push_back(filler);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FullBacklog() {
        // The fillers are closed before the listener that holds their queue.
        for (const int fd : Fillers)
            ::close(fd);
        ::close(Listener);
    }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(Port); }

private:
    int Listener = -1;
    int Port = 0;
    std::vector<int> Fillers;
};

// The program ends during an exchange. Before the request is written whole,
// another thread cuts it short at once (nothing reached the service). Once it is,
// the reply is still read, without the pauses, for the abort's grace only: the
// service may be acting on it. Either way the job's later exchanges fail at once.
TEST_F(ExchangeTest, AbortFromAnotherThreadEndsTheJobAsFailed) {
    struct Case {
        const char* Name;
        FakeServer::Script Script;
        // The host pause used for this case; a large value makes the abort land inside a pause.
        int PauseMs;
        // How long after the job starts the other thread aborts.
        int AbortAtMs;
        bool All;        // AbortAll instead of the request's own Abort
        bool Connecting; // the connection itself is never accepted
        std::string Error;
        bool Written;
        std::size_t Replies; // taken before the job ended
    };
    const std::string cut = Cp("Соединение прервано");
    const std::string timedOut = Cp("Истекло время ожидания");
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 19\r\n\r\n<status>OK</status>";
    const std::vector<Case> cases = {
        {"no answer", {{}, Mode::NeverAnswer, 0}, 0, 300, false, false, timedOut, true, 0},
        {"reply cut off",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<status>OK</status>"}, Mode::KeepOpen, 0},
         0,
         300,
         false,
         false,
         timedOut,
         true,
         0},
        {"reply within the grace", {{"", ok}, Mode::KeepOpen, 700}, 0, 300, true, false, cut, false, 1},
        {"in the pause after the write", {{ok}, Mode::KeepOpen, 0}, 1000, 1300, false, false, cut, false, 1},
        {"in the pause before connecting", {{}, Mode::NeverAnswer, 0}, 60000, 300, true, false, cut, false, 0},
        {"connecting", {{}, Mode::NeverAnswer, 0}, 0, 300, false, true, cut, false, 0},
    };
    // The grace is a static shared by all requests. It is set to 1000 for these cases and put back
    // afterwards.
    const int grace = THTTPRequest::AbortGraceMs;
    THTTPRequest::AbortGraceMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Host.Pause = c.PauseMs;
        FakeServer server(c.Script);
        std::optional<FullBacklog> full;
        if (c.Connecting)
            full.emplace();
        SetServiceHost(c.Connecting ? full->HostPort() : server.HostPort());
        const auto first = MakeRequest();
        const auto second = MakeRequest();
        ProbeThread probe(Host, {first.get(), second.get()});
        // The abort comes from a second thread, which aborts either this probe alone or every
        // request through AbortAll.
        std::thread aborter([&probe, &c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.AbortAtMs));
            if (c.All)
                THTTPRequest::AbortAll();
            else
                probe.Abort();
        });
        probe.Run();
        aborter.join();
        EXPECT_EQ(probe.Error, c.Error);
        EXPECT_EQ(probe.WrittenAtFailure, c.Written);
        EXPECT_EQ(probe.Replies.size(), c.Replies);
        EXPECT_TRUE(probe.BufferNullAfterFailure);
        // The grace ends the wait; the pauses after an abort are skipped.
        EXPECT_LT(probe.Took, std::chrono::milliseconds(c.AbortAtMs + (c.Written ? 1000 : 0) + 600));
        EXPECT_EQ(probe.Events.back(), "finish");
        // At most the first exchange's connection reaches the server.
        EXPECT_LE(server.Connections(), 1);
    }
    THTTPRequest::AbortGraceMs = grace;
    // Clears the pause left by the last case for the rest of this test.
    Host.Pause = 0;
}

TEST_F(ExchangeTest, ReachesAServiceOnIpv6) {
    // The server listens on the IPv6 loopback address ::1, so the exchange has to connect over
    // IPv6.
    FakeServer server(FakeServer::Script{{"HTTP/1.0 200 OK\r\n\r\n<status>OK</status>"}, Mode::CloseAfterReply, 0},
                      "::1");
    const auto probe = ExchangeWith(server);
    EXPECT_EQ(probe->Error, "");
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_EQ(ReadTag(probe->Replies[0], "status"), "OK");
}

TEST_F(ExchangeTest, RequestThatThePeerStopsTakingFailsToSend) {
    // Far more than the socket buffers hold, to a server that never reads.
    WriteAll(Dir.File("big.gif"), std::string(32u * 1024 * 1024, 'g'));
    // IgnoreRequest never reads. Once the socket buffers fill, the send stalls and the 500 ms
    // timeout ends it with the send failure message.
    FakeServer server(FakeServer::Script{{}, Mode::IgnoreRequest, 0});
    SetServiceHost(server.HostPort());
    TRequest request;
    request.AddField(ftFile, "picture", Dir.File("big.gif"));
    request.Build();
    ProbeThread probe(Host, {&request});
    probe.TimeoutMs = 500;
    probe.Run();
    EXPECT_EQ(probe.Error, Cp("Не удается отправить запрос"));
    EXPECT_EQ(probe.Events, (std::vector<std::string>{"start", "show 0/50/5000", "finish"}));
}

TEST_F(ExchangeTest, RequestNeverBuiltIsNotSent) {
    FakeServer server("HTTP/1.0 200 OK\r\n\r\n", Mode::CloseAfterReply);
    SetServiceHost(server.HostPort());
    // Build is never called, so there are no request bytes. The exchange fails with the same send
    // message as a stalled send.
    TRequest request;
    ProbeThread probe(Host, {&request});
    probe.TimeoutMs = 300;
    probe.Run();
    EXPECT_EQ(probe.Error, Cp("Не удается отправить запрос"));
    EXPECT_EQ(probe.Events, (std::vector<std::string>{"start", "show 0/50/5000", "finish"}));
}

TEST_F(ExchangeTest, ResetBeforeAnyReplyPassesTheSystemMessageThrough) {
    FakeServer server(FakeServer::Script{{}, Mode::ResetAfterRequest, 0});
    const auto probe = ExchangeWith(server);
    // The system's text for the reset reaches Error as it is, not replaced by one of the Cp
    // messages.
    EXPECT_EQ(probe->Error, "Connection reset by peer");
    EXPECT_TRUE(probe->BufferNullAfterFailure);
    // The 50/80 step shows that the request was written before the reset.
    EXPECT_EQ(probe->Events, (std::vector<std::string>{"start", "show 0/50/5000", "show 50/80/5000", "finish"}));
}

TEST_F(ExchangeTest, ResetAfterAReplyKeepsTheReply) {
    // As a proxy does when it refuses the authorization without reading the body.
    const std::string reply = "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n<html>denied</html>";
    // The reply is sent before the reset, so the bytes read so far form the reply and the reset is
    // not reported.
    FakeServer server(FakeServer::Script{{reply}, Mode::ResetAfterRequest, 0});
    const auto probe = ExchangeWith(server);
    EXPECT_EQ(probe->Error, "");
    ASSERT_EQ(probe->Replies.size(), 1u);
    EXPECT_EQ(probe->Replies[0], reply);
    EXPECT_EQ(probe->Events, SuccessEvents);
}

// Interface lists made by hand for the decision of IsOnline.
class InterfaceList {
public:
    // The && qualifier allows chaining only on a temporary, as in
    // InterfaceList().Add(...).Add(...). Each item lives on the heap, so its name, entry and
    // addresses keep their place as Items grows, and ifa_name stays valid.
    InterfaceList&& Add(const char* name, unsigned flags, const char* address) && {
        auto item = std::make_unique<Item>();
        item->Name = name;
        item->Entry.ifa_name = item->Name.data();
        item->Entry.ifa_flags = flags;
        // A ':' in the text selects IPv6. "packet" gives an AF_PACKET address with no IP, null
        // leaves ifa_addr null, and any other text is read as IPv4.
        if (address && std::strchr(address, ':')) {
            item->Address6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &item->Address6.sin6_addr);
            item->Entry.ifa_addr = reinterpret_cast<sockaddr*>(&item->Address6);
        } else if (address && std::strcmp(address, "packet") == 0) {
            item->Other.sa_family = AF_PACKET;
            item->Entry.ifa_addr = &item->Other;
        } else if (address) {
            item->Address4.sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &item->Address4.sin_addr);
            item->Entry.ifa_addr = reinterpret_cast<sockaddr*>(&item->Address4);
        }
        if (!Items.empty())
            Items.back()->Entry.ifa_next = &item->Entry;
        Items.push_back(std::move(item));
        return std::move(*this);
    }
    // Null for an empty list, so HasNonLoopbackAddress sees no interfaces at all.
    const ifaddrs* Head() const { return Items.empty() ? nullptr : &Items.front()->Entry; }

private:
    struct Item {
        std::string Name;
        // Zero-initialized, so ifa_next and ifa_addr stay null until they are set.
        ifaddrs Entry{};
        sockaddr_in Address4{};
        sockaddr_in6 Address6{};
        sockaddr Other{};
    };
    std::vector<std::unique_ptr<Item>> Items;
};

TEST(IsOnlineTest, OnlyAnUpInterfaceWithANonLoopbackAddressCounts) {
    const unsigned up = IFF_UP | IFF_RUNNING;
    const unsigned loop = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    struct Case {
        const char* Name;
        InterfaceList List;
        bool Online;
    };
    std::vector<Case> cases;
    cases.push_back({"no interfaces", InterfaceList(), false});
    cases.push_back({"loopback only", InterfaceList().Add("lo", loop, "127.0.0.1").Add("lo", loop, "::1"), false});
    cases.push_back({"loopback and a down interface",
                     InterfaceList().Add("lo", loop, "127.0.0.1").Add("eth0", IFF_RUNNING, "10.0.0.5"), false});
    cases.push_back({"up interface without an address",
                     InterfaceList().Add("lo", loop, "127.0.0.1").Add("eth0", up, nullptr).Add("eth0", up, "packet"),
                     false});
    cases.push_back({"loopback range on another interface", InterfaceList().Add("dummy0", up, "127.0.0.2"), false});
    cases.push_back(
        {"mapped loopback on another interface", InterfaceList().Add("dummy0", up, "::ffff:127.0.0.1"), false});
    cases.push_back({"IPv4 address on an up interface",
                     InterfaceList().Add("lo", loop, "127.0.0.1").Add("eth0", up, "192.168.1.20"), true});
    cases.push_back(
        {"IPv6 address only", InterfaceList().Add("lo", loop, "::1").Add("wlan0", up, "2001:db8::7"), true});
    cases.push_back({"address on a loopback-flagged interface", InterfaceList().Add("lo", loop, "10.1.1.1"), false});
    // The case name is streamed into the failure message, since this loop has no SCOPED_TRACE.
    for (const Case& c : cases)
        EXPECT_EQ(HasNonLoopbackAddress(c.List.Head()), c.Online) << c.Name;
}

} // namespace
