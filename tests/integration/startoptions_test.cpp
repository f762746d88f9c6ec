// The window program's command line as a terminal user meets it: --help and
// --version answer there, with or without a display, and never reach a
// running copy; without a display the program says so instead of aborting.

#include "support/runcli.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef QUORVEL_PROJECT_VERSION
#error "QUORVEL_PROJECT_VERSION must give the project's version"
#endif

namespace {

#ifdef QUORVEL_APP_PATH

class StartOptionsTest : public ::testing::Test {
protected:
    // A running copy as the program finds it: a listening socket in the runtime
    // folder. Connections stay pending, so the test sees whether one came.
    void SetUp() override {
        Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(Listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = Dir.Path + "/Quorvel-" + std::to_string(::getuid());
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(Listener, 8), 0);
    }
    void TearDown() override {
        if (Listener >= 0)
            ::close(Listener);
    }

    bool RunningCopyWasAsked() {
        const int peer = ::accept(Listener, nullptr, nullptr);
        if (peer >= 0) {
            ::close(peer);
            return true;
        }
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

    // Runs quorvel with only the environment given (plus the test's own folders),
    // stopped after 30 seconds if it does not end.
    CliResult Quorvel(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
        std::vector<std::string> argv{QUORVEL_APP_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{"HOME=" + Dir.Path,
                                     "XDG_RUNTIME_DIR=" + Dir.Path,
                                     "XDG_DATA_HOME=" + Dir.File("data"),
                                     "XDG_CONFIG_HOME=" + Dir.File("config"),
                                     "PATH=/usr/bin:/bin",
                                     "LANG=C.UTF-8"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argp, envp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string out = Dir.File("stdout"), err = Dir.File("stderr");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int i = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(127);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        CliResult result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "quorvel did not end";
        }
        if (WIFEXITED(status))
            result.Code = WEXITSTATUS(status);
        result.Out = ReadAll(out);
        result.Err = ReadAll(err);
        return result;
    }

    TempDir Dir;
    int Listener = -1;
};

const std::vector<std::string> kNoDisplay;
const std::vector<std::string> kOffscreen{"QT_QPA_PLATFORM=offscreen"};

TEST_F(StartOptionsTest, HelpAndVersionAnswerOnTheTerminal) {
    for (const auto& display : {kNoDisplay, kOffscreen}) {
        SCOPED_TRACE(display.empty() ? "without a display" : "offscreen");
        for (const char* option : {"--help", "-h"}) {
            const CliResult help = Quorvel({option}, display);
            EXPECT_EQ(help.Code, 0) << help;
            for (const char* shown :
                 {"-minimize", "--service <[https://]HOST[:PORT]>", "--ca-file <FILE>", "--version", "--help"})
                EXPECT_NE(help.Out.find(shown), std::string::npos) << shown << "\n" << help;
            EXPECT_EQ(help.Err, "") << help;
        }
        // In any place among the other options, -minimize in capitals too.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--version"}, {"-MINIMIZE", "-v"}, {"--service", "example.org", "--version"}}) {
            const CliResult version = Quorvel(args, display);
            EXPECT_EQ(version.Code, 0) << version;
            EXPECT_EQ(version.Out, "quorvel " QUORVEL_PROJECT_VERSION "\n") << version;
        }
        EXPECT_FALSE(RunningCopyWasAsked());
    }
}

TEST_F(StartOptionsTest, WithoutADisplayOneLineAndStatusOne) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-minimize"}, {"--service", "example.org"}, {"--unknown"}}) {
        const CliResult r = Quorvel(args, {"DISPLAY=", "WAYLAND_DISPLAY="});
        EXPECT_EQ(r.Code, 1) << r;
        EXPECT_EQ(r.Out, "") << r;
        EXPECT_EQ(r.Err.rfind("quorvel: no display", 0), 0u) << r;
        EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r;
    }
    EXPECT_FALSE(RunningCopyWasAsked());
    // A missing value is still wrong use, display or not.
    const CliResult missing = Quorvel({"--service"}, {});
    EXPECT_EQ(missing.Code, 2) << missing;
    EXPECT_EQ(missing.Err, "quorvel: --service needs [https://]HOST[:PORT]\n") << missing;
}

// With a display a second start still hands over to the running copy.
TEST_F(StartOptionsTest, ASecondStartStillReachesTheRunningCopy) {
    const CliResult r = Quorvel({"-Minimize"}, kOffscreen);
    EXPECT_EQ(r.Code, 0) << r;
    EXPECT_TRUE(RunningCopyWasAsked());
}

#else

TEST(StartOptionsTest, NeedsTheWindowProgram) {
    GTEST_SKIP() << "built without the window";
}

#endif

} // namespace
