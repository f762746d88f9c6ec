// What a person feels while a news check brings 1,000 letters into a mailbox of
// 100,000 and of 200,000: the real check thread against a local server, its
// synchronized calls run by the window's host in a Qt event loop, the mail tab
// shown over the mailbox and rebuilt and painted when the check has finished, as
// the window's check-finished handler does. A 1 ms timer on the main thread
// measures the longest gap between its ticks over the whole check: how long the
// window could not answer. Prints, for each size, the median over the checks of
// each check's longest gap (the aim: one frame, 16 ms) and how it grows from
// 100,000 letters to 200,000 (the aim: no faster than the mailbox, 2x). Beside
// it, the most CPU time the main thread spent between two ticks: the part of a
// stall the program's own work makes, when a busy machine adds its own wait.

#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "mailfixture.h"
#include "support/fakeserver.h"
#include "windowstall.h"

#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr int kNewLetters = 1000;
constexpr int kChecks = 7;

std::string El(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// A "checkmessages" body with kNewLetters letters the mailbox does not hold yet.
std::string CheckBody(int firstId) {
    std::string kmail = El("count", std::to_string(kNewLetters));
    const std::string text = FilledText(500, 3);
    for (int j = 1; j <= kNewLetters; ++j)
        kmail += El("message" + std::to_string(j),
                    El("id", std::to_string(firstId + j)) + El("title", "New " + std::to_string(j)) + El("text", text) +
                        El("timestr", "05.03.2004 09:07:00") + El("from", "sender" + std::to_string(j % 40)));
    return El("body", El("comments", El("count", "0")) + El("kmail", kmail));
}

struct Fixture {
    explicit Fixture(int letters)
        : Window(letters)
        , Comments(Window.Folder.File("comments.bin"))
        , Server(HttpReply(CheckBody(letters)), FakeServer::Mode::CloseAfterReply) {}

    MailWindow Window;
    TCommentList Comments;
    FakeServer Server;
};

void BM_CheckStall(benchmark::State& state) {
    Fixture data(static_cast<int>(state.range(0)));
    MailWindow& window = data.Window;
    const std::string savedHost = ServiceHost();
    SetServiceHost(data.Server.HostPort());
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        window.TheHost.Longest = 0;
        TCheckThread thread(window.TheHost, window.Params, data.Comments, window.Box, ckComments | ckKMail | ckFriends,
                            TConnectionSettings::Direct());
        probe.Measure([&](QEventLoop& loop) {
            thread.OnTerminate = [&] {
                // The check-finished handler: the tab rebuilt from the store and painted.
                window.View->Rebuild();
                Paint(*window.View);
                loop.quit();
            };
            thread.Resume();
        });
        runs.Take(probe, window.TheHost.Longest);
        thread.WaitFor();
        if (!thread.Failure.empty() || thread.NewLetters.size() != static_cast<std::size_t>(kNewLetters)) {
            state.SkipWithError("the check failed");
            break;
        }

        state.PauseTiming();
        // The same letters come again next time: the mailbox goes back to its size.
        for (int j = 0; j < kNewLetters; ++j)
            window.Box.Inbox.Remove(window.Box.Inbox[window.Box.Inbox.Count() - 1]);
        window.View->Rebuild();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    SetServiceHost(savedHost);
    runs.Report(state);
}

BENCHMARK(BM_CheckStall)->Arg(100000)->Arg(200000)->Iterations(kChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return MailWindow::Main(argc, argv, [](MedianReporter& reporter) {
        double stalls[2] = {0, 0};
        const int sizes[2] = {100000, 200000};
        for (int i = 0; i < 2; ++i)
            stalls[i] = PrintStall(reporter,
                                   "BM_CheckStall/" + std::to_string(sizes[i]) +
                                       "/iterations:" + std::to_string(kChecks) + "/real_time",
                                   Formatted("news check of %d letters into %d", kNewLetters, sizes[i]), kChecks);
        if (stalls[0] > 0 && stalls[1] > 0) {
            const double growth = stalls[1] / stalls[0];
            PrintGoal("news check stall, mailbox of 200000 over 100000", Formatted("%.2fx", growth), "<= 2x",
                      growth <= 2.0);
        }
    });
}
