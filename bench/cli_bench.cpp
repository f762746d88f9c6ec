// quorvel-cli at 100,000 letters against what a person would do by hand: a check
// the service answers with no news beside curl sending a request and taking the
// same reply, and listing a folder beside cat of kmail.bin. Each iteration runs
// the program and its baseline one after the other, so both meet the same machine.

#include "benchreport.h"
#include "mailfixture.h"

#include "core/mail/kmail.h"
#include "core/storage/paths.h"
#include "support/fakeserver.h"
#include "support/tempdir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

extern char** environ;

namespace {

constexpr int kLetters = 100000;
const char* const kLogin = "bench";

// What one run of a program took, in seconds; negative when it failed.
struct Took {
    double Real = -1;
    double Cpu = -1; // user and system time of the process
};

// Runs a program with stdin, stdout and stderr on /dev/null.
Took Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    const bool ran = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!ran)
        return {};
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {real.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// A user with a mailbox of kLetters letters and a service that has nothing new.
struct Profile {
    TempXdg Xdg;
    FakeServer Service{HttpReply(""), FakeServer::Mode::CloseAfterReply};
    std::string KMailPath;
    std::string RequestPath;

    Profile() {
        if (Run({QUORVEL_CLI_PATH, "--service", Service.HostPort(), "add-user", kLogin}).Real < 0)
            std::fprintf(stderr, "add-user failed\n");
        TKMailBox box(kLogin);
        FillMailBox(box, kLetters);
        box.Save();
        KMailPath = UserFolder(kLogin) + "/kmail.bin";
        RequestPath = Xdg.Dir.File("request");
        WriteAll(RequestPath, "action=checkmessages&login=bench&password=&checkkmail=1");
    }
    std::vector<std::string> Cli(std::vector<std::string> command) const {
        command.insert(command.begin(), {QUORVEL_CLI_PATH, "--service", Service.HostPort(), "--user", kLogin});
        return command;
    }
};

const Profile& TheProfile() {
    static const Profile profile;
    return profile;
}

// One iteration: the program, then its baseline; reports both and their ratios.
// The ratio of CPU time is the one judged: on a shared machine the wall clock
// says more about the neighbours.
void Alternate(benchmark::State& state, const std::vector<std::string>& program,
               const std::vector<std::string>& baseline) {
    Took programTotal{0, 0};
    Took baselineTotal{0, 0};
    for (auto _ : state) {
        const Took p = Run(program);
        const Took b = Run(baseline);
        if (p.Real < 0 || b.Real < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        programTotal.Real += p.Real;
        programTotal.Cpu += p.Cpu;
        baselineTotal.Real += b.Real;
        baselineTotal.Cpu += b.Cpu;
        state.SetIterationTime(p.Real);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["program_cpu_ms"] = programTotal.Cpu / n * 1e3;
    state.counters["baseline_cpu_ms"] = baselineTotal.Cpu / n * 1e3;
    state.counters["program_ms"] = programTotal.Real / n * 1e3;
    state.counters["baseline_ms"] = baselineTotal.Real / n * 1e3;
    state.counters["cpu_ratio"] = baselineTotal.Cpu > 0 ? programTotal.Cpu / baselineTotal.Cpu : 0;
    state.counters["real_ratio"] = baselineTotal.Real > 0 ? programTotal.Real / baselineTotal.Real : 0;
}

void BM_CheckWithoutNews(benchmark::State& state) {
    const Profile& profile = TheProfile();
    Alternate(state, profile.Cli({"check", "--kmail"}),
              {"curl", "-s", "-o", "/dev/null", "--data-binary", "@" + profile.RequestPath,
               "http://" + profile.Service.HostPort() + "/journal_client3.0.php"});
}
BENCHMARK(BM_CheckWithoutNews)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_ListOutbox(benchmark::State& state) {
    const Profile& profile = TheProfile();
    Alternate(state, profile.Cli({"mail", "outbox"}), {"cat", profile.KMailPath});
}
BENCHMARK(BM_ListOutbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void Goal(const MedianReporter& reporter, const char* name, const char* what, double target, const char* baseline) {
    MedianReporter::Figures f;
    if (!reporter.Median(name, f))
        return;
    auto& c = f.Counters;
    std::printf("%s: CPU %.1f ms, %s %.1f ms (%.2fx); real %.1f ms, %s %.1f ms (%.2fx); medians\n", what,
                c["program_cpu_ms"], baseline, c["baseline_cpu_ms"], c["cpu_ratio"], c["program_ms"], baseline,
                c["baseline_ms"], c["real_ratio"]);
    char figure[64];
    char bound[32];
    std::snprintf(figure, sizeof figure, "%.2fx %s (CPU)", c["cpu_ratio"], baseline);
    std::snprintf(bound, sizeof bound, "<= %.1fx", target);
    PrintGoal(what, figure, bound, c["cpu_ratio"] <= target);
}

} // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        std::printf("\n");
        Goal(reporter, "BM_CheckWithoutNews/iterations:5/repeats:3/manual_time", "check without news at 100k letters",
             1.5, "curl");
        Goal(reporter, "BM_ListOutbox/iterations:5/repeats:3/manual_time", "mail outbox at 100k letters", 3.0, "cat");
    });
}
