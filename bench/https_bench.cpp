// 100 "checkmessages" exchanges with the reference service behind a local TLS
// terminator (stunnel4), each over a fresh connection as the program makes them,
// side by side with curl sending the same 100 requests from one process.
// Target: the exchange is no slower than curl.

#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/authority.h"
#include "support/fakeserver.h"
#include "support/phpservice.h"
#include "support/stunnel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int Checks = 100;

struct Setup {
    PhpService Service;
    TestAuthority Authority;
    std::unique_ptr<FakeServer> Canned;
    // [0] in front of the reference service, [1] in front of a server with a canned reply.
    std::unique_ptr<Stunnel> Tls[2];
    std::string BodyFile;
    TempDir Dir;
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

void BM_Quorvel100ChecksOverHttps(benchmark::State& state) {
    SetServiceHost("https://" + TheSetup->Tls[state.range(0)]->HostPort());
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.CaFile = TheSetup->Authority.CaFile();
    TRequest request = CheckRequest(connection);
    for (auto _ : state) {
        InlineHost host;
        Checker checker(host, request, connection);
        checker.Resume();
        checker.WaitFor();
        if (!checker.Error.empty() || checker.Ok != Checks) {
            state.SkipWithError(("exchange failed: " + Cp1251ToUtf8(checker.Error)).c_str());
            return;
        }
    }
    state.counters["per_check_ms"] =
        benchmark::Counter(Checks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Curl100ChecksOverHttps(benchmark::State& state) {
    std::string command = "curl -s -f --cacert '" + TheSetup->Authority.CaFile() +
                          "' -H 'Content-type: multipart/form-data; boundary=" + Boundary +
                          "' -H 'Accept: text/plain' -H 'Expect:' --data-binary @'" + TheSetup->BodyFile + "'";
    const std::string url = " https://" + TheSetup->Tls[state.range(0)]->HostPort() + "/journal_client3.0.php";
    for (int i = 0; i < Checks; ++i)
        command += url;
    command += " >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.counters["per_check_ms"] =
        benchmark::Counter(Checks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Argument 0: the reference service behind the terminator; 1: a canned reply, so
// that the figures show the client's own cost.
BENCHMARK(BM_Quorvel100ChecksOverHttps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Curl100ChecksOverHttps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup setup;
    TheSetup = &setup;
    setup.Service.Admin({"add-user", "anna", "anna"});
    const TestAuthority::Server server = setup.Authority.Issue("server", "IP:127.0.0.1");
    setup.Tls[0] = std::make_unique<Stunnel>(server, setup.Service.Port());
    setup.Canned = std::make_unique<FakeServer>(HttpReply("<body><comments><count>0</count></comments></body>"),
                                                FakeServer::Mode::CloseAfterReply);
    setup.Tls[1] = std::make_unique<Stunnel>(server, setup.Canned->Port());
    SetServiceHost("https://" + setup.Tls[0]->HostPort());

    // curl sends the same body; its headers are its own.
    TConnectionSettings connection = TConnectionSettings::Direct();
    const TRequest request = CheckRequest(connection);
    const std::string bytes(request.GetData(), static_cast<std::size_t>(request.GetSize()));
    setup.BodyFile = setup.Dir.File("body");
    WriteAll(setup.BodyFile, bytes.substr(bytes.find("\r\n\r\n") + 4));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheSetup = nullptr;
    return 0;
}
