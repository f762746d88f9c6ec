/*
 * Feeds the HTTP client and the reply readers hostile input: nothing, garbage, zero bytes,
 * million-deep nesting, and oversized, stalled and endless replies. Probe runs one THTTPRequest
 * exchange on its own thread and records the error, whether Buffer was already null at the
 * failure, how often FinishWork ran and how long the run took. The fixture points the service host
 * at a FakeServer and restores the saved host afterwards. The checks cover bytes arriving
 * unchanged and zero-terminated, the size limit and the overall deadline ending an exchange with
 * their messages, and readers such as ReadTag, TTagIndex, ParseCheckReply, ReadFriends and
 * CheckCommandStatus giving fixed results without a socket.
 */
#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/net/tagindex.h"
#include "core/news/checkthread.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/fakeserver.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = FakeServer::Mode;
using namespace std::chrono_literals;

// The message for a timed-out exchange, and the one CheckCommandStatus raises when it finds
// neither a usable status nor an error.
const std::string TimedOut = Cp("Истекло время ожидания");
const std::string UnknownStatus = Cp("Неизвестная ошибка. Сообщите об этом сообщении администратору форума");

constexpr std::size_t Million = 1000000;

// A literal with its zero bytes kept.
template <std::size_t N> std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, which is dropped. Zeros inside the text stay because
    // the length is given explicitly.
    return std::string(text, N - 1);
}

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string out;
    // Reserving once keeps a million appends from reallocating.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

// <name> depth times, then </name> depth times.
std::string Nested(const std::string& name, std::size_t depth) {
    return Repeat("<" + name + ">", depth) + Repeat("</" + name + ">", depth);
}

// Tag characters mostly, so the readers meet endless broken tags; never a zero byte.
std::string Garbage(std::size_t size) {
    static const char Alphabet[] = "<<>>//aab\x01\x7f\xff\xe0\r\n ";
    std::string out(size, ' ');
    // A fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        // The state's top byte picks the character. The sizeof minus one leaves out the array's
        // closing zero, which is why no zero byte can appear.
        c = Alphabet[(state >> 24) % (sizeof Alphabet - 1)];
    }
    return out;
}

// Depends only on the offset, so the server can make any piece and the test can recompute the
// expected body without storing it. The i / 251 term shifts the pattern every 251 bytes, so a
// piece moved to another offset changes the checksum.
std::uint8_t PatternByte(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

// FNV-1a, enough to tell a lost, doubled or swapped piece.
std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (const char c : bytes)
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return hash;
}

// One exchange on its own thread; the reply stays in Buffer for the test to read.
class Probe : public THTTPRequest {
public:
    explicit Probe(InlineHost& host)
        : THTTPRequest(host, TConnectionSettings::Direct()) {}
    // Waits for the thread before the object goes away, so Execute never runs on a destroyed
    // Probe.
    ~Probe() override { WaitFor(); }

    // The request must outlive the run. Took spans everything from Resume to the end of the
    // thread: connecting, sending and reading.
    void Run(TRequest& request) {
        Request = &request;
        const auto start = Clock::now();
        Resume();
        WaitFor();
        Took = Clock::now() - start;
    }

    std::string Error;
    // Set only when Exchange throws; true means the failed exchange had already released its
    // buffer.
    bool BufferNullAfterFailure = false;
    int Finished = 0;
    Clock::duration Took{};

protected:
    // Catches the exchange's Exception so the test can read its message, and notes Buffer at that
    // moment, before anything else can touch it.
    void Execute() override {
        try {
            Exchange(*Request);
        } catch (const Exception& e) {
            Error = e.what();
            BufferNullAfterFailure = Buffer == nullptr;
        }
    }
    // Counts the calls, so each test can check that FinishWork ran exactly once, whether the
    // exchange succeeded or failed.
    void FinishWork() override { ++Finished; }

private:
    TRequest* Request = nullptr;
};

class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SavedHost = ServiceHost();
        // Every exchange sends this small built request unless a test passes its own.
        Request.AddField(ftText, "action", "checkmessages");
        Request.AddField(ftText, "login", "anna");
        Request.Build();
    }
    void TearDown() override { SetServiceHost(SavedHost); }

    // By default the read timeout is one minute and the overall deadline five minutes. The probe
    // is returned, so its fields and buffer outlive the call.
    std::unique_ptr<Probe> ExchangeWith(const FakeServer& server, int timeoutMs = 60000, int deadlineMs = 300000) {
        SetServiceHost(server.HostPort());
        auto probe = std::make_unique<Probe>(Host);
        probe->TimeoutMs = timeoutMs;
        probe->DeadlineMs = deadlineMs;
        probe->Run(Request);
        return probe;
    }

    TempDir Dir;
    InlineHost Host;
    TRequest Request;
    std::string SavedHost;
};

TEST_F(HostileServerTest, HostileRepliesArriveAsSentAndReadAsDocumented) {
    struct Case {
        const char* Name;
        std::string Reply;
        std::function<void(std::string_view reply)> Check;
    };
    const std::string nulBody = Bytes("<login>anna</login><status>O\0K</status><error>bad</error>");
    const std::vector<Case> cases = {
        {"zero bytes", "",
         [](std::string_view reply) {
             EXPECT_EQ(ReadTag(reply, "status"), "");
             EXPECT_EQ(TTagIndex(reply).Read("status"), "");
         }},
        {"garbage", Garbage(256 * 1024),
         [](std::string_view reply) {
             EXPECT_EQ(ReadTag(reply, "status"), "");
             const TTagIndex index(reply);
             // TTagIndex must agree with ReadTag for every name, including the empty name and a
             // closing-tag name.
             for (const char* name : {"a", "b", "ab", "/a", ""})
                 EXPECT_EQ(index.Read(name), ReadTag(reply, name)) << name;
         }},
        {"zero byte inside an element", HttpReply(nulBody),
         [](std::string_view reply) {
             // The buffer is read as a C string: the element is cut open, and
             // nothing after the zero byte exists for the readers.
             const TTagIndex index(reply);
             EXPECT_EQ(ReadTag(reply, "login"), "anna");
             EXPECT_EQ(index.Read("login"), "anna");
             for (const char* name : {"status", "error"}) {
                 EXPECT_EQ(ReadTag(reply, name), "") << name;
                 EXPECT_EQ(index.Read(name), "") << name;
             }
             try {
                 CheckCommandStatus(reply);
                 ADD_FAILURE() << "status accepted";
             } catch (const Exception& e) {
                 EXPECT_EQ(std::string(e.what()), UnknownStatus);
             }
         }},
        {"elements nested a million deep", HttpReply(Nested("a", Million)),
         [](std::string_view reply) {
             // ReadTag takes the text from after the first <a> up to the first </a>, which is the
             // other million minus one opening tags.
             const std::string inner = Repeat("<a>", Million - 1);
             const std::string value = ReadTag(reply, "a");
             EXPECT_TRUE(value == inner) << value.size();
             EXPECT_TRUE(TTagIndex(reply).Read("a") == inner);
             EXPECT_EQ(ReadTag(reply, "b"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server(c.Reply, Mode::CloseAfterReply);
        const auto probe = ExchangeWith(server);
        // Empty or garbage content is not an exchange error; only the readers judge what the reply
        // says.
        EXPECT_EQ(probe->Error, "");
        EXPECT_EQ(probe->Finished, 1);
        ASSERT_NE(probe->Buffer, nullptr);
        // BufferSize counts every byte sent, headers included, and a zero byte follows them so
        // that readers can take the buffer as a C string.
        ASSERT_EQ(probe->BufferSize, c.Reply.size());
        EXPECT_EQ(std::memcmp(probe->Buffer, c.Reply.data(), c.Reply.size()), 0);
        EXPECT_EQ(probe->Buffer[probe->BufferSize], '\0');
        c.Check(probe->Reply());
    }
}

TEST_F(HostileServerTest, HundredMegabyteReplyArrivesWhole) {
    constexpr std::size_t Size = 100u * 1024 * 1024;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Size) + "\r\n\r\n";
    // Made piece by piece, so only the client holds the whole reply.
    std::size_t made = 0;
    // The head announces 100 MiB. Each call then fills a piece of up to 1 MiB from PatternByte at
    // the running offset, and returns false once made reaches Size.
    FakeServer::Script script{{head}, Mode::KeepOpen, 0, [&made](std::string& piece) {
                                  const std::size_t size = std::min<std::size_t>(1024 * 1024, Size - made);
                                  piece.resize(size);
                                  for (std::size_t i = 0; i < size; ++i)
                                      piece[i] = static_cast<char>(PatternByte(made + i));
                                  made += size;
                                  return size > 0;
                              }};
    FakeServer server(script);
    // The whole exchange may take minutes in a sanitizer build beside other tests;
    // what is checked here is the bytes, not the deadline.
    const auto probe = ExchangeWith(server, 60000, 900000);

    EXPECT_EQ(probe->Error, "");
    EXPECT_EQ(probe->Finished, 1);
    ASSERT_NE(probe->Buffer, nullptr);
    // The buffer must hold the head plus all 100 MiB, with nothing lost or added.
    ASSERT_EQ(probe->BufferSize, head.size() + Size);
    EXPECT_EQ(std::string_view(probe->Buffer, head.size()), head);
    EXPECT_EQ(probe->Buffer[probe->BufferSize], '\0');
    // The expected checksum is folded from PatternByte alone, the same way Checksum folds bytes,
    // so the test never holds a second copy of the body.
    std::uint64_t expected = 14695981039346656037ull;
    for (std::size_t i = 0; i < Size; ++i)
        expected = (expected ^ PatternByte(i)) * 1099511628211ull;
    EXPECT_EQ(Checksum(std::string_view(probe->Buffer + head.size(), Size)), expected);
}

// ru_maxrss is the process's peak resident size, which Linux reports in kilobytes.
long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(HostileServerTest, ReplyBeyondTheSizeLimitEndsTheExchangeAndIsFreed) {
    constexpr std::size_t Limit = 8u * 1024 * 1024;
    // Claims 2 GB and streams as fast as the client takes it.
    std::atomic<std::size_t> sent{0};
    const std::string block(1024 * 1024, 'z');
    FakeServer server(FakeServer::Script{
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n"}, Mode::KeepOpen, 0, [&](std::string& piece) {
            piece = block;
            sent += block.size();
            return sent.load() < 2147483648u;
        }});
    SetServiceHost(server.HostPort());
    const long before = PeakKilobytes();
    Probe probe(Host);
    // With an 8 MiB limit, the exchange must stop with the size message and must have released its
    // buffer by the time the error is caught.
    probe.MaxReplySize = Limit;
    probe.TimeoutMs = 20000;
    probe.Run(Request);

    EXPECT_EQ(probe.Error, Cp("Ответ сервера слишком велик"));
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_TRUE(probe.BufferNullAfterFailure);
    EXPECT_LT(probe.Took, 20s);
    // The client stops taking bytes at the limit: what the server got out is the
    // limit plus what the socket buffers hold, and the process grows by about the limit.
    EXPECT_LT(sent.load(), Limit + 48u * 1024 * 1024);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks (the server's pieces among them) and
    // its own shadow: the process's peak says nothing about the client there.
    (void)before;
#else
    // Limit / 1024 turns bytes into kilobytes: 8192 KB for the capped buffer plus 32768 KB of room
    // for everything else.
    EXPECT_LT(PeakKilobytes() - before, static_cast<long>(Limit / 1024) + 32 * 1024);
#endif
}

TEST_F(HostileServerTest, EndlessTrickleFailsAtTheDeadline) {
    // One byte every 200 ms, each well within the read timeout: without an overall
    // deadline this exchange would never end.
    std::atomic<int> trickled{0};
    FakeServer server(
        FakeServer::Script{{"HTTP/1.1 200 OK\r\n\r\n"}, Mode::KeepOpen, 200, [&trickled](std::string& piece) {
                               piece = "x";
                               ++trickled;
                               return true;
                           }});
    // The one-minute read timeout never fires at this pace; only the 1500 ms deadline can end the
    // exchange.
    const auto probe = ExchangeWith(server, 60000, 1500);

    EXPECT_EQ(probe->Error, TimedOut);
    EXPECT_EQ(probe->Finished, 1);
    EXPECT_TRUE(probe->BufferNullAfterFailure);
    // After a failure no partial reply is left to read.
    EXPECT_EQ(probe->Buffer, nullptr);
    EXPECT_GE(probe->Took, 1500ms);
    EXPECT_LT(probe->Took, 20s);
    EXPECT_GE(trickled.load(), 3);
}

TEST_F(HostileServerTest, DeadlineCutsEveryWaitButNotAReplyThatEndsInTime) {
    // A 32 MiB upload that a server ignoring the request never takes in, so sending stalls until
    // the deadline.
    WriteAll(Dir.File("big.gif"), std::string(32u * 1024 * 1024, 'g'));
    TRequest big;
    big.AddField(ftFile, "picture", Dir.File("big.gif"));
    big.Build();
    const std::string reply = HttpReply("<status>OK</status>");

    struct Case {
        const char* Name;
        FakeServer::Script Script;
        TRequest* Request; // null: the small one
        std::string Error;
    };
    // Each case has a one-minute read timeout and a one-second deadline. No answer at all, a
    // request never taken, and headers that never end must all stop at the deadline. A reply sent
    // in three pieces 100 ms apart ends within it and must read whole.
    const std::vector<Case> cases = {
        {"no first byte", {{}, Mode::NeverAnswer, 0}, nullptr, TimedOut},
        {"request never taken", {{}, Mode::IgnoreRequest, 0}, &big, TimedOut},
        {"headers never finished",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"}, Mode::KeepOpen, 0},
         nullptr,
         TimedOut},
        {"slow reply that ends in time",
         {{reply.substr(0, 10), reply.substr(10, 10), reply.substr(20)}, Mode::KeepOpen, 100},
         nullptr,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server(c.Script);
        SetServiceHost(server.HostPort());
        Probe probe(Host);
        probe.TimeoutMs = 60000;
        probe.DeadlineMs = 1000;
        // A null Request in the case means the fixture's small request.
        probe.Run(c.Request ? *c.Request : Request);
        EXPECT_EQ(probe.Error, c.Error);
        EXPECT_EQ(probe.Finished, 1);
        EXPECT_LT(probe.Took, 20s);
        if (c.Error.empty())
            EXPECT_EQ(std::string(probe.Reply()), reply);
        else
            EXPECT_TRUE(probe.BufferNullAfterFailure);
    }
}

// The five-minute deadline is set when a THTTPRequest is built, before any test changes it, not by
// the fixture's ExchangeWith defaults.
TEST(HostileServerDefaults, EveryExchangeHasAFiveMinuteDeadline) {
    InlineHost host;
    Probe probe(host);
    EXPECT_EQ(probe.DeadlineMs, 5 * 60 * 1000);
}

// The jobs' own reading of a reply, fed the same hostile bodies without a socket.
TEST(HostileBodyTest, ReplyReadersGiveTheirDocumentedResults) {
    struct Case {
        const char* Name;
        std::string Body;
        std::string StatusError; // what CheckCommandStatus raises
    };
    // A zero byte ends what the readers see. An error element before it is reported with its text,
    // but a status cut by it is unknown, and the nested bodies hold no status at all.
    const std::vector<Case> cases = {
        {"empty", "", UnknownStatus},
        {"garbage", Garbage(256 * 1024), UnknownStatus},
        {"zero byte inside the status", Bytes("<status>O\0K</status><error>bad</error>"), UnknownStatus},
        {"error before a zero byte", Bytes("<error>bad</error>\0<status>OK</status>"), Cp("Ошибка: ") + "bad"},
        {"zero byte inside the friends", Bytes("<friends><count>1\0</count></friends>"), UnknownStatus},
        {"a nested a million deep", Nested("a", Million), UnknownStatus},
        {"comments nested a million deep", Nested("comments", Million), UnknownStatus},
        {"kmail nested a million deep", Nested("kmail", Million), UnknownStatus},
        {"friends nested a million deep", Nested("friends", Million), UnknownStatus},
        {"count nested a million deep", "<friends>" + Nested("count", Million) + "</friends>", UnknownStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCheckReply check = ParseCheckReply(c.Body, "anna");
        // None of these bodies yields comments, letters or a failure, and FriendTotals is exactly
        // what ReadTag gives for the friends element.
        EXPECT_TRUE(check.Comments.empty());
        EXPECT_TRUE(check.Letters.empty());
        EXPECT_EQ(check.Failure, "");
        const std::string friends = ReadTag(c.Body, "friends");
        EXPECT_TRUE(check.FriendTotals == friends);
        // None of them holds a friend list with its count: refused, nothing stored.
        EXPECT_THROW(TFriendsThread::ReadFriends(friends), Exception);
        // The whole body is refused too, not only the friends element's content.
        EXPECT_THROW(TFriendsThread::ReadFriends(c.Body), Exception);
        try {
            CheckCommandStatus(c.Body);
            ADD_FAILURE() << "status accepted";
        } catch (const Exception& e) {
            // Each body's status error must be the one its case names.
            EXPECT_EQ(std::string(e.what()), c.StatusError);
        }
    }
}

} // namespace
