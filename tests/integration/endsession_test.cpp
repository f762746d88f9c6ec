// The real quorvel program, offscreen: SIGTERM ends it with 0 within 5 seconds
// (also while an exchange stalls) and lets the lock of its data folder go; a
// second start on the same data never runs a second window, whatever its
// runtime folder.

#include "core/mail/kmail.h"
#include "core/net/http.h"
#include "core/settings/params.h"
#include "core/storage/instancelock.h"
#include "core/storage/paths.h"
#include "support/fakeserver.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One run of the quorvel binary with the test's data folders.
class Quorvel {
public:
    // runtime: the XDG_RUNTIME_DIR to give, or none (then TMPDIR is tmp).
    // fileLimit: above 0, no file it writes grows beyond that many bytes (a full disk).
    Quorvel(const std::optional<std::string>& runtime, const std::string& tmp, const std::string& service,
            const std::string& errFile, rlim_t fileLimit = 0) {
        Pid = ::fork();
        if (Pid != 0)
            return;
        if (fileLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN); // kept across exec: a write fails with EFBIG instead
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            ::dup2(err, 2);
        if (runtime)
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::execl(QUORVEL_APP_PATH, QUORVEL_APP_PATH, "-minimize", "--service", service.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~Quorvel() {
        if (Pid > 0 && !Status) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    // The exit status once ended within limit; empty while it runs.
    std::optional<int> WaitEnd(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (!Status) {
            int status = 0;
            const pid_t done = ::waitpid(Pid, &status, WNOHANG);
            if (done == Pid)
                Status = status;
            else if (Clock::now() >= end)
                break;
            else
                std::this_thread::sleep_for(10ms);
        }
        return Status;
    }

    void Signal(int signal) const { ::kill(Pid, signal); }

    pid_t Pid = -1;
    std::optional<int> Status;
};

bool Eventually(const std::function<bool()>& condition, Clock::duration limit = 20s) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class EndSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeA = Dir.File("runtime-a");
        RuntimeB = Dir.File("runtime-b");
        Tmp = Dir.File("tmp");
        for (const std::string& folder : {RuntimeA, RuntimeB, Tmp})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        Socket = RuntimeA + "/Quorvel-" + std::to_string(::getuid());
    }

    // anna's profile, logged in at start; checking at once when check is on.
    // prompt: the password is asked at the start.
    static void WriteProfile(bool check, bool prompt = false) {
        ASSERT_TRUE(MakeFolders(UserFolder("anna")));
        TMyParams params("anna");
        params.Login = "anna";
        params.Password = "secret";
        params.NoLogin = !prompt;
        params.CheckMessages = check;
        params.Save();
        TGeneralParams general;
        general.Users = {"anna"};
        general.LastUser = "anna";
        general.Save();
    }

    // Started on runtime A; true once it listens and holds the data folder's lock.
    bool StartFirst(std::optional<Quorvel>& first, const std::string& service = "127.0.0.1:1") {
        first.emplace(RuntimeA, Tmp, service, Dir.File("first.err"));
        return Eventually([&] { return Exists(Socket) && TInstanceLock::HolderAddress(ProgramFolder()) == Socket; });
    }

    // True when SIGTERM ends it with 0 within 5 seconds and the lock is free after.
    void ExpectEndsOnSigterm(Quorvel& quorvel) {
        const auto start = Clock::now();
        quorvel.Signal(SIGTERM);
        const std::optional<int> status = quorvel.WaitEnd(5s);
        ASSERT_TRUE(status) << "still running 5 s after SIGTERM; stderr: " << ReadAll(Dir.File("first.err"));
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << *status << "; stderr: " << ReadAll(Dir.File("first.err"));
        EXPECT_LT(Clock::now() - start, 5s);
        TInstanceLock lock;
        EXPECT_EQ(lock.Acquire(ProgramFolder()), TInstanceLock::TResult::Acquired);
    }

    TempXdg Xdg;
    TempDir Dir;
    std::string RuntimeA;
    std::string RuntimeB;
    std::string Tmp;
    std::string Socket;
};

TEST_F(EndSessionTest, SigtermEndsWithZeroSavesAndFreesTheLock) {
    WriteProfile(false);
    std::optional<Quorvel> first;
    ASSERT_TRUE(StartFirst(first)) << ReadAll(Dir.File("first.err"));
    ExpectEndsOnSigterm(*first);
    // Logged out as by "Выход": the last user stays for the next start.
    EXPECT_EQ(TGeneralParams().LastUser, "anna");
}

TEST_F(EndSessionTest, SigtermDuringAStalledExchangeEndsWithinFiveSeconds) {
    if (!IsOnline())
        GTEST_SKIP() << "no network interface besides loopback: the program checks nothing offline";
    WriteProfile(true);
    FakeServer server("", FakeServer::Mode::NeverAnswer);
    std::optional<Quorvel> first;
    ASSERT_TRUE(StartFirst(first, server.HostPort())) << ReadAll(Dir.File("first.err"));
    ASSERT_TRUE(Eventually([&] { return server.Connections() == 1; })) << "no check reached the server";
    ExpectEndsOnSigterm(*first);
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(EndSessionTest, SecondStartOnTheSameDataNeverRunsBesideTheFirst) {
    WriteProfile(false);
    std::optional<Quorvel> first;
    ASSERT_TRUE(StartFirst(first)) << ReadAll(Dir.File("first.err"));

    // Another runtime folder, or none: handed over through the address in the lock file.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(RuntimeB), std::optional<std::string>()}) {
        Quorvel second(runtime, Tmp, "127.0.0.1:1", Dir.File("second.err"));
        const std::optional<int> status = second.WaitEnd(15s);
        ASSERT_TRUE(status) << "a second window runs beside the first";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ReadAll(Dir.File("second.err"));
        EXPECT_FALSE(first->WaitEnd(0s));
    }

    // The first cannot be reached any more (its socket is gone): refused, with a reason.
    ASSERT_EQ(::unlink(Socket.c_str()), 0);
    Quorvel third(RuntimeB, Tmp, "127.0.0.1:1", Dir.File("third.err"));
    const std::optional<int> status = third.WaitEnd(15s);
    ASSERT_TRUE(status) << "a second window runs beside the first";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(ReadAll(Dir.File("third.err")).find("another Quorvel window uses"), std::string::npos)
        << ReadAll(Dir.File("third.err"));
    EXPECT_FALSE(first->WaitEnd(0s));

    ExpectEndsOnSigterm(*first);
}

// The password prompt of the start is a window like any other: each of the
// signals that end the program ends it within 5 seconds, logging nobody in.
TEST_F(EndSessionTest, EverySignalEndsThePasswordPrompt) {
    WriteProfile(false, true);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        Quorvel quorvel(RuntimeA, Tmp, "127.0.0.1:1", Dir.File("first.err"));
        // The prompt is up by now (nothing else keeps the start from listening).
        ASSERT_FALSE(quorvel.WaitEnd(1500ms)) << "ended before the signal: " << ReadAll(Dir.File("first.err"));
        const auto start = Clock::now();
        quorvel.Signal(signal);
        const std::optional<int> status = quorvel.WaitEnd(5s);
        ASSERT_TRUE(status) << "still running 5 s after the signal";
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << *status << "; stderr: " << ReadAll(Dir.File("first.err"));
        TInstanceLock lock;
        EXPECT_EQ(lock.Acquire(ProgramFolder()), TInstanceLock::TResult::Acquired);
    }
}

// SIGTERM on a full disk: the logout cannot write the stores, so the program
// says so on stderr and ends with a status that is not 0, leaving the files
// as they were.
TEST_F(EndSessionTest, SigtermOnAFullDiskEndsNonZero) {
    WriteProfile(false);
    constexpr rlim_t kDisk = 64 * 1024;
    {
        TKMailBox box("anna");
        for (int i = 0; i < 20; ++i) {
            TLetter letter;
            letter.Title = "kept " + std::to_string(i);
            letter.Text = std::string(5000, 'k');
            box.Inbox.Add(letter);
        }
        box.Save();
    }
    const std::string mail = ReadAll(UserFolder("anna") + "/kmail.bin");
    ASSERT_GT(mail.size(), kDisk);
    std::optional<Quorvel> first;
    first.emplace(RuntimeA, Tmp, "127.0.0.1:1", Dir.File("first.err"), kDisk);
    ASSERT_TRUE(Eventually([&] { return Exists(Socket) && TInstanceLock::HolderAddress(ProgramFolder()) == Socket; }))
        << ReadAll(Dir.File("first.err"));
    first->Signal(SIGTERM);
    const std::optional<int> status = first->WaitEnd(5s);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;
    const std::string err = ReadAll(Dir.File("first.err"));
    EXPECT_NE(err.find("could not be saved"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(UserFolder("anna") + "/kmail.bin"), mail);
}

// A damaged zenk.cfg ends the start with a message box; a signal then must not
// leave the box waiting for a person the session manager will not wait for.
TEST_F(EndSessionTest, SigtermDismissesTheBoxOfAFailedStart) {
    WriteProfile(false);
    const std::string config = ProgramFolder() + "/zenk.cfg";
    const std::string whole = ReadAll(config);
    ASSERT_GT(whole.size(), 20u);
    WriteAll(config, whole.substr(0, whole.size() / 2));

    Quorvel quorvel(RuntimeA, Tmp, "127.0.0.1:1", Dir.File("first.err"));
    // The box is up by now, or comes up after the signal: either way it is dismissed.
    EXPECT_FALSE(quorvel.WaitEnd(1500ms)) << "ended before the signal";
    quorvel.Signal(SIGTERM);
    const std::optional<int> status = quorvel.WaitEnd(5s);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    // The damaged file is left as it was for the user to see to.
    EXPECT_EQ(ReadAll(config), whole.substr(0, whole.size() / 2));
}

} // namespace
