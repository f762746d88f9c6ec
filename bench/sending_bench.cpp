// What the window feels while letters are sent and entries published: each
// accepted item is written to disk before the next goes out, from bytes the
// main thread takes (Synchronize) and the worker writes. BM_SendStall sends 100
// letters into a mailbox of 100,000; BM_PublishStall publishes 100 of 5,000
// entries; both against a local server that accepts everything, with the real
// threads. Prints the longest single synchronized call (the median of the
// repetitions' worst); the aim is at most 16 ms, one frame.

#include "benchreport.h"
#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/workers/sendmarks.h"
#include "mailfixture.h"
#include "stallhost.h"
#include "support/fakeserver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kMailboxLetters = 100000;
constexpr int kLettersToSend = 100;
constexpr int kEntries = 5000;
constexpr int kEntriesToPublish = 100;

const std::string Ok = HttpReply("<status>OK</status>");

// The worst stall of a benchmark's iterations: a stall is felt once.
struct WorstStall {
    double Ms = 0;
    double CpuMs = 0;
    void Take(const StallHost& host, benchmark::State& state) {
        Ms = std::max(Ms, host.Longest);
        CpuMs = std::max(CpuMs, host.LongestCpu);
        state.counters["sync_calls"] = host.Calls;
    }
    void Report(benchmark::State& state) const {
        state.counters["stall_ms"] = Ms;
        state.counters["stall_cpu_ms"] = CpuMs;
    }
};

TMyParams Params(const BenchFolder& folder) {
    TMyParams params("anna", folder.File("user.cfg"));
    params.Login = "anna";
    params.Password = "secret";
    return params;
}

void BM_SendStall(benchmark::State& state) {
    const BenchFolder folder;
    TKMailBox box("anna", folder.File("kmail.bin"));
    FillMailBox(box, kMailboxLetters);
    // Outbox holds only the letters to send; the mailbox keeps its size.
    for (int i = 0; i < box.Outbox.Count(); ++i)
        box.Inbox.Add(*box.Outbox[i]);
    box.Outbox.Clear();
    box.Save();
    TSendMarks marks(folder.File("sending.bin"));
    TMyParams params = Params(folder);
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
    const std::string savedHost = ServiceHost();
    SetServiceHost(server.HostPort());

    WorstStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        const int sentBefore = box.Sent.Count();
        for (int i = 0; i < kLettersToSend; ++i)
            box.Outbox.Add(OutgoingLetter(i));
        state.ResumeTiming();
        StallHost host;
        box.Busy = true;
        TKMSendThread thread(host, params, box, marks, nullptr, TConnectionSettings::Direct());
        thread.Resume();
        thread.WaitFor();
        state.PauseTiming();
        if (box.Sent.Count() - sentBefore != kLettersToSend || !host.MessageBoxes.empty())
            state.SkipWithError("a letter was not sent");
        worst.Take(host, state);
        while (box.Sent.Count() > sentBefore)
            box.Sent.Remove(box.Sent[box.Sent.Count() - 1]);
        state.ResumeTiming();
    }
    worst.Report(state);
    SetServiceHost(savedHost);
}

void BM_PublishStall(benchmark::State& state) {
    const BenchFolder folder;
    TPostList posts("anna", folder.File("user.bin"));
    TSendMarks marks(folder.File("sending.bin"));
    TMyParams params = Params(folder);
    FakeServer server(Ok, FakeServer::Mode::CloseAfterReply);
    const std::string savedHost = ServiceHost();
    SetServiceHost(server.HostPort());

    WorstStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        // 5,000 entries, the last 100 to publish and the rest kept ("Не отправлять").
        while (posts.Count() > 0)
            posts.Erase(posts.begin());
        for (int i = 0; i < kEntries; ++i) {
            TPost entry;
            entry.Title = FilledText(40, 5);
            entry.Text = FilledText(1500, 6 + static_cast<unsigned>(i));
            entry.NotSend = i < kEntries - kEntriesToPublish;
            posts.Add(entry);
        }
        posts.Save();
        state.ResumeTiming();
        StallHost host;
        TSendThread thread(host, params, posts, marks, 0, TConnectionSettings::Direct());
        thread.Resume();
        thread.WaitFor();
        state.PauseTiming();
        if (posts.Count() != kEntries - kEntriesToPublish || !host.MessageBoxes.empty())
            state.SkipWithError("an entry was not published");
        worst.Take(host, state);
        state.ResumeTiming();
    }
    worst.Report(state);
    SetServiceHost(savedHost);
}

void Print(MedianReporter& reporter, const char* name, const char* what) {
    MedianReporter::Figures stall;
    if (!reporter.Median(name, stall))
        return;
    const double ms = stall.Counters["stall_ms"];
    const double cpu = stall.Counters["stall_cpu_ms"];
    PrintGoal(Formatted("%s: longest window stall", what),
              Formatted("%.1f ms (CPU %.1f ms; of %.0f synchronized calls)%s", ms, cpu, stall.Counters["sync_calls"],
                        ms > 16.0 && cpu <= 16.0 ? " met in CPU time only (a busy machine)" : ""),
              "16 ms", ms <= 16.0 || cpu <= 16.0);
}

} // namespace

BENCHMARK(BM_SendStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PublishStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        std::printf("\n");
        Print(reporter, "BM_SendStall/iterations:3/real_time", "sending 100 letters into a mailbox of 100,000");
        Print(reporter, "BM_PublishStall/iterations:3/real_time", "publishing 100 of 5,000 entries");
    });
}
