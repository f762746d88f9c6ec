#pragma once

// What a person feels in the real window: a 1 ms timer on the main thread
// measures the longest gap between its ticks while an action runs in a Qt event
// loop (how long the window could not answer), and the most CPU time the main
// thread spent in one gap (the part of a stall the program's own work makes,
// when a busy machine adds its own wait). Shared by the window's stall
// benchmarks, with the mail tab over a large mailbox they all start from.

#include "benchreport.h"
#include "core/mail/kmail.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "mailfixture.h"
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

// The window's host, timing each synchronized call as well: the longest one is
// the part of a stall a worker causes. No pauses between a worker's steps:
// they only wait.
class TimingHost : public QtHost {
public:
    TimingHost() { SetPauseMs(0); }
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
            Gap = std::max(Gap, now - Last);
            LongestCpu = std::max(LongestCpu, cpu - LastCpu);
            Last = now;
            LastCpu = cpu;
        });
    }
    void Start() {
        Gap = 0;
        LongestCpu = 0;
        Clock.start();
        Last = 0;
        LastCpu = CpuMs();
        Timer.start();
    }
    double Stop() {
        Timer.stop();
        return Gap;
    }
    // The longest gap of the last measure.
    double Longest() const { return Gap; }
    // The most CPU time the main thread spent between two ticks: the stall its
    // own work makes, whatever the neighbours on a busy machine take.
    double LongestCpu = 0;

    // Runs start from the event loop with the probe ticking, until it (or what
    // it set going) quits the loop it is given; records the longest gap.
    void Measure(const std::function<void(QEventLoop&)>& start) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, [&] { start(loop); });
        Start();
        loop.exec();
        Stop();
    }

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
    double Gap = 0;
};

// Paints widget as the screen would after a change.
inline void Paint(QWidget& widget) {
    QImage canvas(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&canvas);
}

// Each run's longest gap, its CPU and the longest synchronized call; reported
// as the medians of the runs (stall_ms, cpu_ms, sync_ms) and the worst gap.
struct StallRuns {
    std::vector<double> Stalls;
    std::vector<double> Cpu;
    std::vector<double> Calls;

    void Take(const StallProbe& probe, double longestCall = 0) {
        Stalls.push_back(probe.Longest());
        Cpu.push_back(probe.LongestCpu);
        Calls.push_back(longestCall);
    }
    void Report(benchmark::State& state) {
        if (Stalls.empty())
            return;
        state.counters["stall_ms"] = Middle(Stalls);
        state.counters["worst_ms"] = *std::max_element(Stalls.begin(), Stalls.end());
        state.counters["cpu_ms"] = Middle(Cpu);
        state.counters["sync_ms"] = Middle(Calls);
    }

private:
    static double Middle(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

// The figures of one benchmark's runs and its goal line: the longest stall at
// most one frame, 16 ms. Returns the median stall, 0 when it did not run.
inline double PrintStall(const MedianReporter& reporter, const std::string& benchmarkName, const std::string& what,
                         int runs) {
    MedianReporter::Figures figures;
    if (!reporter.Median(benchmarkName, figures))
        return 0;
    const double stall = figures.Counters["stall_ms"];
    std::printf("\n%s: longest main-thread stall %.1f ms (median of %d runs; worst %.1f ms), of it main-thread CPU "
                "%.1f ms; longest synchronized call %.1f ms\n",
                what.c_str(), stall, runs, figures.Counters["worst_ms"], figures.Counters["cpu_ms"],
                figures.Counters["sync_ms"]);
    PrintGoal(what + ": longest main-thread stall",
              Formatted("%.1f ms (CPU %.1f ms)", stall, figures.Counters["cpu_ms"]), "<= 16 ms", stall <= 16.0);
    return stall;
}

// The mail tab shown on Inbox over a mailbox of the given size, saved, with
// the window's host handing posted messages to the tab as the window does.
struct MailWindow {
    explicit MailWindow(int letters)
        : Box("anna", Folder.File("kmail.bin"))
        , Params("anna", Folder.File("user.cfg")) {
        FillMailBox(Box, letters);
        Box.Save();
        Params.Login = "anna";
        Params.Password = "secret";
        Params.KMAutoAddContact = true;
        Actions = BareMailActions(Owner);
        View = std::make_unique<TKMailWin>(std::make_unique<TestMailContext>(Box, Params, TheHost), Actions);
        TheHost.SetPostHandler([this](unsigned message, std::intptr_t wParam) { View->Dispatch(message, wParam); });
        View->setAttribute(Qt::WA_DontShowOnScreen);
        View->resize(598, 380);
        View->show();
        ShowMailFolder(*View, 0);
        QCoreApplication::processEvents();
    }

    // Runs the Qt application of a window benchmark, offscreen unless
    // QT_QPA_PLATFORM says otherwise, then summary(reporter).
    template <typename Summary> static int Main(int argc, char** argv, Summary summary) {
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunWithMedians(argc, argv, summary);
    }

    BenchFolder Folder;
    TKMailBox Box;
    TMyParams Params;
    TimingHost TheHost;
    QObject Owner;
    TMailActions Actions; // the window's, as its menu and keys trigger them
    std::unique_ptr<TKMailWin> View;
};
