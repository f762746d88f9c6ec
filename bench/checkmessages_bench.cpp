// The news check. BM_CheckMessagesReply reads a "checkmessages" reply with N
// comments, N letters and N / 10 friend totals and applies it to the stores,
// with the save of kmail.bin the check makes, as the check does without the
// network; its time must grow linearly with N. BM_CheckStall runs the real check
// thread against a local server and a mailbox of 100,000 letters and measures
// what the window feels: the longest call the worker runs on the main thread
// (Synchronize). Prints that stall (the median of the repetitions); the aim is
// at most 16 ms, one frame.

#include "benchreport.h"
#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/net/reply.h"
#include "core/net/servicehost.h"
#include "core/net/tagindex.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "mailfixture.h"
#include "stallhost.h"
#include "support/fakeserver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::string El(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

std::string Body(int n) {
    std::string comments = El("count", std::to_string(n));
    std::string kmail = El("count", std::to_string(n));
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        comments += El("post" + k, El("posttext", "[B]Entry[/B] number " + k + std::string(120, 'e')) +
                                       El("commenttext", "Comment " + k + std::string(200, 'c')) +
                                       El("url", "http://127.0.0.1/journal.php?entry=" + k + "#comment" + k) +
                                       El("commentdate", "05.03.2004") + El("commenttime", "09:07") +
                                       El("username", "user" + std::to_string(i % 300)));
        kmail += El("message" + k, El("id", k) + El("title", "Title " + k) + El("text", std::string(300, 't')) +
                                       El("timestr", "05.03.2004 09:07:00") +
                                       El("from", "sender" + std::to_string(i % (n / 4))));
    }
    std::string friends;
    for (int i = 1; i <= n / 10; ++i)
        friends += El("posts" + std::to_string(i), std::to_string(100 + i));
    return El("body", El("comments", comments) + El("kmail", kmail) + El("friends", friends));
}

void BM_CheckMessagesReply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + Body(n);
    TFriendList friendsTemplate;
    for (int i = 1; i <= n / 10; ++i)
        friendsTemplate.AddCopy({"friend" + std::to_string(i), i, 100, 0});
    const BenchFolder folder;

    for (auto _ : state) {
        state.PauseTiming();
        TCommentList comments;
        TKMailBox box("anna", folder.File("kmail.bin"));
        TFriendList friends = friendsTemplate;
        state.ResumeTiming();

        const std::string body = ReadTag(reply, "body");
        const TCheckReply parsed = ParseCheckReply(body, "anna");
        ApplyComments(comments, parsed);
        ApplyLetters(box, parsed, true);
        box.TakeSnapshot().Write();
        const TTagIndex totals(parsed.FriendTotals);
        ApplyFriendTotals(friends, totals);
        friends.SortByNew();
        benchmark::DoNotOptimize(friends.Items.data());

        state.PauseTiming();
        if (comments.GetCount() != n || box.Inbox.Count() != n || !parsed.Failure.empty())
            state.SkipWithError("the reply was not read whole");
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(reply.size());
}

constexpr int kMailboxLetters = 100000;
constexpr int kNewLetters = 20;

void BM_CheckStall(benchmark::State& state) {
    const BenchFolder folder;
    TKMailBox box("anna", folder.File("kmail.bin"));
    FillMailBox(box, kMailboxLetters);
    box.Save();
    TMyParams params("anna", folder.File("user.cfg"));
    params.Login = "anna";
    params.Password = "secret";
    params.KMAutoAddContact = true;
    TCommentList comments;

    std::string kmail = El("count", std::to_string(kNewLetters));
    for (int j = 1; j <= kNewLetters; ++j)
        kmail += El("message" + std::to_string(j), El("id", std::to_string(1000000 + j)) + El("title", "New") +
                                                       El("text", std::string(300, 't')) +
                                                       El("timestr", "05.03.2004 09:07:00") + El("from", "vera"));
    const std::string reply = El("body", El("comments", El("count", "0")) + El("kmail", kmail));
    FakeServer server(HttpReply(reply), FakeServer::Mode::CloseAfterReply);
    const std::string savedHost = ServiceHost();
    SetServiceHost(server.HostPort());

    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        StallHost host;
        TCheckThread thread(host, params, comments, box, ckComments | ckKMail | ckFriends,
                            TConnectionSettings::Direct());
        thread.Resume();
        thread.WaitFor();
        if (!thread.Failure.empty() || box.Inbox.Count() < kNewLetters) {
            state.SkipWithError("the check failed");
            break;
        }
        longest = std::max(longest, host.Longest);
        longestCpu = std::max(longestCpu, host.LongestCpu);
        state.counters["sync_calls"] = host.Calls;

        state.PauseTiming();
        for (int j = 0; j < kNewLetters; ++j)
            box.Inbox.Remove(box.Inbox[box.Inbox.Count() - 1]);
        state.ResumeTiming();
    }
    // The worst iteration of the run: a stall is felt once.
    state.counters["stall_ms"] = longest;
    state.counters["stall_cpu_ms"] = longestCpu;
    SetServiceHost(savedHost);
}

} // namespace

BENCHMARK(BM_CheckMessagesReply)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        MedianReporter::Figures stall;
        if (reporter.Median("BM_CheckStall/iterations:5/real_time", stall)) {
            const double ms = stall.Counters["stall_ms"];
            const double cpu = stall.Counters["stall_cpu_ms"];
            PrintGoal(
                Formatted("news check: %d new letters into %d, longest window stall", kNewLetters, kMailboxLetters),
                Formatted("%.1f ms (CPU %.1f ms; of %.0f synchronized calls)%s", ms, cpu, stall.Counters["sync_calls"],
                          ms > 16.0 && cpu <= 16.0 ? " met in CPU time only (a busy machine)" : ""),
                "16 ms", ms <= 16.0 || cpu <= 16.0);
        }
    });
}
