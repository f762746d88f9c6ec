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

#include "benchreport.h"
#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "mailfixture.h"
#include "support/fakeserver.h"
#include "support/uimailcontext.h"
#include "ui/common/qthost.h"
#include "ui/mail/kmailwin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The window's host, timing each synchronized call as well: the longest one is
// the part of a stall the check itself causes.
class TimingHost : public QtHost {
public:
    void Synchronize(const std::function<void()>& call) override {
        QtHost::Synchronize([&] {
            const auto start = std::chrono::steady_clock::now();
            call();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            Longest = std::max(Longest, took.count());
        });
    }
    double Longest = 0;
};

// The main thread's longest wait between two ticks of a 1 ms timer.
class StallProbe {
public:
    StallProbe() {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const double now = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
            const double cpu = CpuMs();
            Longest = std::max(Longest, now - Last);
            LongestCpu = std::max(LongestCpu, cpu - LastCpu);
            Last = now;
            LastCpu = cpu;
        });
    }
    void Start() {
        Longest = 0;
        LongestCpu = 0;
        Clock.start();
        Last = 0;
        LastCpu = CpuMs();
        Timer.start();
    }
    double Stop() {
        Timer.stop();
        return Longest;
    }
    // The most CPU time the main thread spent between two ticks: the stall its
    // own work makes, whatever the neighbours on a busy machine take.
    double LongestCpu = 0;

private:
    static double CpuMs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    QTimer Timer;
    QElapsedTimer Clock;
    double Last = 0;
    double LastCpu = 0;
    double Longest = 0;
};

struct Fixture {
    explicit Fixture(int letters)
        : Box("anna", Folder.File("kmail.bin"))
        , Params("anna", Folder.File("user.cfg"))
        , Comments(Folder.File("comments.bin"))
        , Server(HttpReply(CheckBody(letters)), FakeServer::Mode::CloseAfterReply) {
        FillMailBox(Box, letters);
        Box.Save();
        Params.Login = "anna";
        Params.Password = "secret";
        Params.KMAutoAddContact = true;
        View = std::make_unique<TKMailWin>(std::make_unique<TestMailContext>(Box, Params, TheHost),
                                           BareMailActions(Owner));
        View->setAttribute(Qt::WA_DontShowOnScreen);
        View->resize(598, 380);
        View->show();
        ShowMailFolder(*View, 0);
        QCoreApplication::processEvents();
    }

    BenchFolder Folder;
    TKMailBox Box;
    TMyParams Params;
    TCommentList Comments;
    FakeServer Server;
    TimingHost TheHost;
    QObject Owner;
    std::unique_ptr<TKMailWin> View;
};

void BM_CheckStall(benchmark::State& state) {
    Fixture data(static_cast<int>(state.range(0)));
    const std::string savedHost = ServiceHost();
    SetServiceHost(data.Server.HostPort());
    StallProbe probe;
    std::vector<double> stalls;
    std::vector<double> calls;
    std::vector<double> cpu;
    for (auto _ : state) {
        data.TheHost.Longest = 0;
        TCheckThread thread(data.TheHost, data.Params, data.Comments, data.Box, ckComments | ckKMail | ckFriends,
                            TConnectionSettings::Direct());
        QEventLoop loop;
        thread.OnTerminate = [&] {
            // The check-finished handler: the tab rebuilt from the store and painted.
            data.View->Rebuild();
            QImage canvas(data.View->size(), QImage::Format_ARGB32_Premultiplied);
            data.View->render(&canvas);
            loop.quit();
        };
        probe.Start();
        thread.Resume();
        loop.exec();
        stalls.push_back(probe.Stop());
        cpu.push_back(probe.LongestCpu);
        calls.push_back(data.TheHost.Longest);
        thread.WaitFor();
        if (!thread.Failure.empty() || thread.NewLetters.size() != static_cast<std::size_t>(kNewLetters)) {
            state.SkipWithError("the check failed");
            break;
        }

        state.PauseTiming();
        // The same letters come again next time: the mailbox goes back to its size.
        for (int j = 0; j < kNewLetters; ++j)
            data.Box.Inbox.Remove(data.Box.Inbox[data.Box.Inbox.Count() - 1]);
        data.View->Rebuild();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    SetServiceHost(savedHost);
    std::sort(stalls.begin(), stalls.end());
    std::sort(calls.begin(), calls.end());
    std::sort(cpu.begin(), cpu.end());
    if (!stalls.empty()) {
        state.counters["stall_ms"] = stalls[stalls.size() / 2];
        state.counters["worst_ms"] = stalls.back();
        state.counters["sync_ms"] = calls[calls.size() / 2];
        state.counters["cpu_ms"] = cpu[cpu.size() / 2];
    }
}

BENCHMARK(BM_CheckStall)->Arg(100000)->Arg(200000)->Iterations(kChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        double stalls[2] = {0, 0};
        const int sizes[2] = {100000, 200000};
        for (int i = 0; i < 2; ++i) {
            MedianReporter::Figures figures;
            if (!reporter.Median("BM_CheckStall/" + std::to_string(sizes[i]) +
                                     "/iterations:" + std::to_string(kChecks) + "/real_time",
                                 figures))
                continue;
            stalls[i] = figures.Counters["stall_ms"];
            std::printf("\nnews check bringing %d letters into %d: longest main-thread stall %.1f ms (median of %d "
                        "checks; worst %.1f ms), of it main-thread CPU %.1f ms; longest synchronized call %.1f ms\n",
                        kNewLetters, sizes[i], stalls[i], kChecks, figures.Counters["worst_ms"],
                        figures.Counters["cpu_ms"], figures.Counters["sync_ms"]);
            PrintGoal(Formatted("news check of %d letters into %d: longest main-thread stall", kNewLetters, sizes[i]),
                      Formatted("%.1f ms", stalls[i]), "<= 16 ms", stalls[i] <= 16.0);
        }
        if (stalls[0] > 0 && stalls[1] > 0) {
            const double growth = stalls[1] / stalls[0];
            PrintGoal("news check stall, mailbox of 200000 over 100000", Formatted("%.2fx", growth), "<= 2x",
                      growth <= 2.0);
        }
    });
}
