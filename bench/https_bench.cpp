// HTTPS against curl, each alternated with curl in the same run so that a busy
// machine weighs on both alike; medians and their ratio are printed.
// - Per process: a fresh quorvel-cli "check" beside a fresh curl sending the same
//   body and trusting the same authorities (the test authority and the system's
//   hashed folder), through a local TLS terminator (stunnel4). This is what a person
//   running the command waits for: the start, the trust store, the handshake and the
//   exchange. Target: at most 1.1 x curl against the reference service. The same
//   against a canned reply leaves out the service's own time, which is most of the
//   wall time and most of its spread: what remains is the clients' own cost.
// - In one process: 20 "checkmessages" exchanges, each over a fresh connection as
//   the program makes them (the session resumed after the first), beside one curl
//   process sending the same 20 requests.
// Every contender runs once untimed first, so that no one pays for a cold cache.

#include "benchreport.h"
#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/authority.h"
#include "support/fakeserver.h"
#include "support/phpservice.h"
#include "support/runcli.h"
#include "support/stunnel.h"

#include <benchmark/benchmark.h>

#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

namespace {

constexpr int Checks = 20;

struct Setup {
    TempXdg Xdg; // before the service: the CLI's user lives here
    PhpService Service;
    TestAuthority Authority;
    std::unique_ptr<FakeServer> Canned;
    // [0] in front of the reference service, [1] in front of a server with a canned reply.
    std::unique_ptr<Stunnel> Tls[2];
    std::string BodyFile;
    TempDir Dir;
    TempDir CliDir;
};
Setup* TheSetup = nullptr;

TRequest CheckRequest(const TConnectionSettings& connection) {
    TRequest request(connection);
    request.AddField(ftText, "action", "checkmessages");
    request.AddField(ftText, "login", "anna");
    request.AddField(ftText, "password", "anna");
    request.AddField(ftText, "checkcomments", "1");
    request.AddField(ftText, "checkkmail", "1");
    request.AddField(ftText, "checkfriends", "1");
    request.Build();
    return request;
}

class Checker : public THTTPRequest {
public:
    Checker(Host& host, TRequest& request, TConnectionSettings connection)
        : THTTPRequest(host, std::move(connection))
        , Request(request) {}
    ~Checker() override { WaitFor(); }
    std::string Error;
    int Ok = 0;

protected:
    void Execute() override {
        try {
            for (int i = 0; i < Checks; ++i) {
                Exchange(Request);
                Ok += Reply().find("<body>") != std::string_view::npos ? 1 : 0;
                ReleaseBuffer();
            }
        } catch (const Exception& e) {
            Error = e.what();
        }
    }

private:
    TRequest& Request;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Work> double MillisecondsOf(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs every contender once untimed, then once an iteration, each in turn first, so
// that a busy machine weighs on all alike; returns the milliseconds of each run of
// each, empty when one failed. Each returns false when it failed.
std::vector<std::vector<double>> Alternate(benchmark::State& state,
                                           const std::vector<std::function<bool()>>& contenders) {
    for (const std::function<bool()>& contender : contenders) {
        if (!contender()) {
            state.SkipWithError("an exchange failed");
            for (auto _ : state) {
            }
            return {};
        }
    }
    std::vector<std::vector<double>> times(contenders.size());
    std::size_t first = 0;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t i = (first + k) % contenders.size();
            bool ok = true;
            times[i].push_back(MillisecondsOf([&] { ok = contenders[i](); }));
            total += times[i].back();
            if (!ok) {
                state.SkipWithError("an exchange failed");
                return {};
            }
        }
        first = (first + 1) % contenders.size();
        state.SetIterationTime(total / 1000);
    }
    return times;
}

// Sets the counters of ours against theirs: the medians and their ratio; the median
// of the ratios of the runs made side by side, which a drift of the service over the
// run moves less; and the ratio of the medians of each half of the runs, which agree
// once there were runs enough to settle.
void Compare(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
             const std::string& suffix = "") {
    const double oursMs = Median(ours);
    const double theirsMs = Median(theirs);
    state.counters["quorvel_ms" + suffix] = oursMs;
    state.counters["curl_ms" + suffix] = theirsMs;
    state.counters["ratio" + suffix] = theirsMs > 0 ? oursMs / theirsMs : 0;
    std::vector<double> paired;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (theirs[i] > 0)
            paired.push_back(ours[i] / theirs[i]);
    state.counters["paired" + suffix] = Median(paired);
    const std::size_t half = std::min(ours.size(), theirs.size()) / 2;
    const auto halfRatio = [&](std::size_t from, std::size_t to) {
        const double t = Median({theirs.begin() + from, theirs.begin() + to});
        return t > 0 ? Median({ours.begin() + from, ours.begin() + to}) / t : 0;
    };
    state.counters["first_half" + suffix] = halfRatio(0, half);
    state.counters["second_half" + suffix] = halfRatio(half, 2 * half);
}

// Differences of two runs' times, run by run.
std::vector<double> Minus(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] - b[i]);
    return out;
}

// curl sending the check's body to url; over https trusting what quorvel trusts: the
// test authority and the system's store.
std::vector<std::string> CurlArgs(const std::string& url) {
    std::vector<std::string> args{"-s", "-f"};
    if (url.rfind("https:", 0) == 0)
        args.insert(args.end(), {"--cacert", TheSetup->Authority.CaFile(), "--capath", X509_get_default_cert_dir()});
    args.insert(args.end(), {"-H", "Content-type: multipart/form-data; boundary=" + std::string(Boundary), "-H",
                             "Accept: text/plain", "-H", "Expect:", "--data-binary", "@" + TheSetup->BodyFile, url});
    return args;
}

// Runs program (exec, no shell between the clock and it) and adds the CPU time it
// used, user and system, to cpuMs; true when it ended with status 0 and, when
// expected is given, printed it.
bool RunProgram(const std::string& program, const std::vector<std::string>& args, std::vector<double>& cpuMs,
                const std::string& expected = "") {
    const pid_t pid = StartCli(program, args, "", TheSetup->CliDir);
    int status = 0;
    rusage usage{};
    const bool ended = pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status);
    cpuMs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    if (!ended || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.c_str(), ReadAll(TheSetup->CliDir.File("stderr")).c_str());
        return false;
    }
    return expected.empty() || ReadAll(TheSetup->CliDir.File("stdout")).find(expected) != std::string::npos;
}

// The command as a person runs it, over https and (to tell the cost of TLS from the
// rest of the program's) over plain http, each beside curl; argument 0 against the
// reference service, 1 against a canned reply. The CPU time each used is printed
// too: on a busy machine it says more than the clock.
void BM_CheckPerProcess(benchmark::State& state) {
    const bool canned = state.range(0) == 1;
    const std::string https = "https://" + TheSetup->Tls[canned ? 1 : 0]->HostPort();
    const std::string http =
        "http://" + (canned ? "127.0.0.1:" + std::to_string(TheSetup->Canned->Port()) : TheSetup->Service.HostPort());
    std::vector<double> cpu[4];
    const auto cli = [](std::vector<std::string> args, std::vector<double>& cpuMs) {
        return [args, &cpuMs] { return RunProgram(QUORVEL_CLI_PATH, args, cpuMs); };
    };
    const auto curl = [](const std::string& base, std::vector<double>& cpuMs) {
        return [args = CurlArgs(base + "/journal_client3.0.php"), &cpuMs] {
            return RunProgram("/usr/bin/curl", args, cpuMs, "<body>");
        };
    };
    const std::vector<std::vector<double>> ms =
        Alternate(state, {cli({"--service", https, "check"}, cpu[0]), curl(https, cpu[1]),
                          cli({"--service", http, "check"}, cpu[2]), curl(http, cpu[3])});
    if (ms.empty())
        return;
    // The untimed first runs are in the CPU times too.
    for (std::vector<double>& c : cpu)
        c.erase(c.begin());
    Compare(state, ms[0], ms[1]);
    Compare(state, ms[2], ms[3], "_http");
    Compare(state, Minus(ms[0], ms[2]), Minus(ms[1], ms[3]), "_tls");
    Compare(state, cpu[0], cpu[1], "_cpu");
    Compare(state, cpu[2], cpu[3], "_cpu_http");
}

void BM_ChecksInOneProcess(benchmark::State& state) {
    SetServiceHost("https://" + TheSetup->Tls[state.range(0)]->HostPort());
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.CaFile = TheSetup->Authority.CaFile();
    TRequest request = CheckRequest(connection);
    const std::string url = "https://" + TheSetup->Tls[state.range(0)]->HostPort() + "/journal_client3.0.php";
    std::string command = "curl";
    for (const std::string& arg : CurlArgs(url))
        command += " '" + arg + "'";
    for (int i = 1; i < Checks; ++i)
        command += " " + url;
    command += " >/dev/null";
    const auto ours = [&] {
        InlineHost host;
        Checker checker(host, request, connection);
        checker.Resume();
        checker.WaitFor();
        if (!checker.Error.empty())
            std::fprintf(stderr, "exchange failed: %s\n", Cp1251ToUtf8(checker.Error).c_str());
        return checker.Error.empty() && checker.Ok == Checks;
    };
    const auto curl = [&] { return std::system(command.c_str()) == 0; };
    const std::vector<std::vector<double>> ms = Alternate(state, {ours, curl});
    if (!ms.empty())
        Compare(state, ms[0], ms[1]);
}

} // namespace

constexpr int PerProcessRuns = 51;
constexpr int InProcessRuns = 5;

// Argument 0: the reference service behind the terminator; 1: a canned reply, so
// that the figures show the client's own cost.
BENCHMARK(BM_CheckPerProcess)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(PerProcessRuns);
BENCHMARK(BM_ChecksInOneProcess)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(InProcessRuns);

// The system's load over the last minute: the machine may be shared, and the figures
// mean most when it was quiet.
double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string RunName(const char* benchmark, int argument, int runs) {
    return Formatted("%s/%d/iterations:%d/manual_time", benchmark, argument, runs);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup setup;
    TheSetup = &setup;
    setup.Service.Admin({"add-user", "anna", "anna"});
    const TestAuthority::Server server = setup.Authority.Issue("server", "IP:127.0.0.1");
    setup.Tls[0] = std::make_unique<Stunnel>(server, setup.Service.Port());
    setup.Canned = std::make_unique<FakeServer>(HttpReply("<body><comments><count>0</count></comments></body>"),
                                                FakeServer::Mode::CloseAfterReply);
    setup.Tls[1] = std::make_unique<Stunnel>(server, setup.Canned->Port());
    SetServiceHost("https://" + setup.Tls[0]->HostPort());

    // The CLI's user, with the service and the authority in its configuration.
    MakeFolders(ConfigFolder());
    WriteAll(ConfigFolder() + "/quorvel.conf",
             "service=https://" + setup.Tls[0]->HostPort() + "\nca=" + setup.Authority.CaFile() + "\n");
    if (RunCli(QUORVEL_CLI_PATH, {"add-user", "anna"}, "", setup.CliDir).Code != 0 ||
        RunCli(QUORVEL_CLI_PATH, {"--user", "anna", "settings", "Password"}, "anna\n", setup.CliDir).Code != 0) {
        std::fprintf(stderr, "cannot make the CLI's user\n");
        return 1;
    }

    // curl sends the same body; its headers are its own.
    TConnectionSettings connection = TConnectionSettings::Direct();
    const TRequest request = CheckRequest(connection);
    const std::string bytes(request.GetData(), static_cast<std::size_t>(request.GetSize()));
    setup.BodyFile = setup.Dir.File("body");
    WriteAll(setup.BodyFile, bytes.substr(bytes.find("\r\n\r\n") + 4));

    MedianReporter reporter;
    const double loadBefore = LoadAverage();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double loadAfter = LoadAverage();
    std::printf("load average (1 min): %.2f before, %.2f after\n", loadBefore, loadAfter);
    MedianReporter::Figures figures;
    const auto settled = [&](const std::string& suffix) {
        return Formatted("side by side %.2fx, halves %.2fx and %.2fx", figures.Counters["paired" + suffix],
                         figures.Counters["first_half" + suffix], figures.Counters["second_half" + suffix]);
    };
    for (const int canned : {0, 1}) {
        if (!reporter.Median(RunName("BM_CheckPerProcess", canned, PerProcessRuns), figures))
            continue;
        const double ratio = figures.Counters["ratio"];
        const std::string figure =
            Formatted("%.2fx (%.1f ms vs %.1f ms, medians of %d runs; ", ratio, figures.Counters["quorvel_ms"],
                      figures.Counters["curl_ms"], PerProcessRuns) +
            settled("") + ")";
        if (canned == 0)
            PrintGoal("https: quorvel-cli check against curl, per process", figure, "1.1x", ratio <= 1.1);
        else
            std::printf("the same against a canned reply, the clients' own cost: %s\n", figure.c_str());
        // curl sets OpenSSL up (its configuration, the providers) over plain http too:
        // its share of TLS leaves that out, quorvel-cli's does not.
        std::printf("  over plain http: %.1f ms vs %.1f ms (%.2fx; %s); so TLS costs quorvel-cli %.1f ms, curl %.1f "
                    "ms (not counting its OpenSSL setup, made over http too)\n",
                    figures.Counters["quorvel_ms_http"], figures.Counters["curl_ms_http"],
                    figures.Counters["ratio_http"], settled("_http").c_str(), figures.Counters["quorvel_ms_tls"],
                    figures.Counters["curl_ms_tls"]);
        std::printf("  CPU time per process (medians): https %.1f ms vs curl %.1f ms (%.2fx); http %.1f ms vs curl "
                    "%.1f ms (%.2fx)\n",
                    figures.Counters["quorvel_ms_cpu"], figures.Counters["curl_ms_cpu"], figures.Counters["ratio_cpu"],
                    figures.Counters["quorvel_ms_cpu_http"], figures.Counters["curl_ms_cpu_http"],
                    figures.Counters["ratio_cpu_http"]);
    }
    for (const int canned : {0, 1})
        if (reporter.Median(RunName("BM_ChecksInOneProcess", canned, InProcessRuns), figures))
            std::printf("%d exchanges in one process against %s: %.1f ms, curl %.1f ms (medians): %.2fx\n", Checks,
                        canned ? "a canned reply" : "the reference service", figures.Counters["quorvel_ms"],
                        figures.Counters["curl_ms"], figures.Counters["ratio"]);
    benchmark::Shutdown();
    TheSetup = nullptr;
    return 0;
}
