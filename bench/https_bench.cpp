// HTTPS against curl, each alternated with curl in the same run so that a busy
// machine weighs on both alike; medians and their ratio are printed.
// - Per process: a fresh quorvel-cli "check" against the reference service behind
//   a local TLS terminator (stunnel4), beside a fresh curl sending the same body and
//   trusting the same authorities (the test authority and the system's hashed
//   folder). This is what a person running the command waits for: the start, the
//   trust store, the handshake and the exchange. Target: at most 1.1 x curl.
// - In one process: 20 "checkmessages" exchanges, each over a fresh connection as
//   the program makes them (the session resumed after the first), beside one curl
//   process sending the same 20 requests.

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
#include <memory>
#include <string>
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

// Runs ours and theirs once an iteration, in turn first, and reports the medians of
// each and their ratio. Each returns false when it failed.
template <typename Ours, typename Theirs> void Alternate(benchmark::State& state, Ours ours, Theirs theirs) {
    std::vector<double> our, their;
    bool oursFirst = true;
    for (auto _ : state) {
        bool ok = true;
        double a = 0, b = 0;
        if (oursFirst) {
            a = MillisecondsOf([&] { ok = ours() && ok; });
            b = MillisecondsOf([&] { ok = theirs() && ok; });
        } else {
            b = MillisecondsOf([&] { ok = theirs() && ok; });
            a = MillisecondsOf([&] { ok = ours() && ok; });
        }
        oursFirst = !oursFirst;
        if (!ok) {
            state.SkipWithError("an exchange failed");
            return;
        }
        our.push_back(a);
        their.push_back(b);
        state.SetIterationTime((a + b) / 1000);
    }
    state.counters["quorvel_ms"] = Median(our);
    state.counters["curl_ms"] = Median(their);
    state.counters["ratio"] = Median(their) > 0 ? Median(our) / Median(their) : 0;
}

// curl trusting what quorvel trusts: the given authority and the system's store.
std::string CurlCommand(int tls) {
    return "curl -s -f --cacert '" + TheSetup->Authority.CaFile() + "' --capath '" + X509_get_default_cert_dir() +
           "' -H 'Content-type: multipart/form-data; boundary=" + Boundary +
           "' -H 'Accept: text/plain' -H 'Expect:' --data-binary @'" + TheSetup->BodyFile + "'" + " https://" +
           TheSetup->Tls[tls]->HostPort() + "/journal_client3.0.php";
}

void BM_CheckPerProcess(benchmark::State& state) {
    Alternate(
        state,
        [] {
            const CliResult run = RunCli(QUORVEL_CLI_PATH, {"check"}, "", TheSetup->CliDir);
            if (run.Code != 0)
                std::fprintf(stderr, "quorvel-cli failed: %s\n", run.Err.c_str());
            return run.Code == 0;
        },
        [&] {
            // exec: no shell between the clock and curl
            const std::vector<std::string> args{"-s",
                                                "-f",
                                                "--cacert",
                                                TheSetup->Authority.CaFile(),
                                                "--capath",
                                                X509_get_default_cert_dir(),
                                                "-H",
                                                "Content-type: multipart/form-data; boundary=" + std::string(Boundary),
                                                "-H",
                                                "Accept: text/plain",
                                                "-H",
                                                "Expect:",
                                                "--data-binary",
                                                "@" + TheSetup->BodyFile,
                                                "https://" + TheSetup->Tls[0]->HostPort() + "/journal_client3.0.php"};
            const CliResult run = RunCli("/usr/bin/curl", args, "", TheSetup->CliDir);
            return run.Code == 0 && run.Out.find("<body>") != std::string::npos;
        });
}

void BM_ChecksInOneProcess(benchmark::State& state) {
    SetServiceHost("https://" + TheSetup->Tls[state.range(0)]->HostPort());
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.CaFile = TheSetup->Authority.CaFile();
    TRequest request = CheckRequest(connection);
    std::string command = CurlCommand(static_cast<int>(state.range(0)));
    const std::string url = " https://" + TheSetup->Tls[state.range(0)]->HostPort() + "/journal_client3.0.php";
    for (int i = 1; i < Checks; ++i)
        command += url;
    command += " >/dev/null";
    Alternate(
        state,
        [&] {
            InlineHost host;
            Checker checker(host, request, connection);
            checker.Resume();
            checker.WaitFor();
            if (!checker.Error.empty())
                std::fprintf(stderr, "exchange failed: %s\n", Cp1251ToUtf8(checker.Error).c_str());
            return checker.Error.empty() && checker.Ok == Checks;
        },
        [&] { return std::system(command.c_str()) == 0; });
}

} // namespace

BENCHMARK(BM_CheckPerProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
// Argument 0: the reference service behind the terminator; 1: a canned reply, so
// that the figures show the client's own cost.
BENCHMARK(BM_ChecksInOneProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianReporter::Figures figures;
    if (reporter.Median("BM_CheckPerProcess/iterations:31/manual_time", figures)) {
        const double ratio = figures.Counters["ratio"];
        PrintGoal("https: quorvel-cli check against curl, per process",
                  Formatted("%.2fx (%.1f ms vs %.1f ms, medians)", ratio, figures.Counters["quorvel_ms"],
                            figures.Counters["curl_ms"]),
                  "1.1x", ratio <= 1.1);
    }
    for (const char* name :
         {"BM_ChecksInOneProcess/0/iterations:5/manual_time", "BM_ChecksInOneProcess/1/iterations:5/manual_time"})
        if (reporter.Median(name, figures))
            std::printf("%s: %d exchanges %.1f ms, curl %.1f ms (medians): %.2fx\n", name, Checks,
                        figures.Counters["quorvel_ms"], figures.Counters["curl_ms"], figures.Counters["ratio"]);
    benchmark::Shutdown();
    TheSetup = nullptr;
    return 0;
}
