// The news check. BM_CheckMessagesReply reads a "checkmessages" reply with N
// comments, N letters and N / 10 friend totals and applies it to the stores,
// with the save of kmail.bin the check makes, as the check does without the
// network; its time must grow linearly with N. What the window feels during a
// check is measured by checkstall_uibench.

#include "core/mail/kmail.h"
#include "core/net/reply.h"
#include "core/net/tagindex.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "mailfixture.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Wraps a value in an opening and closing tag with no escaping; the value may itself be elements,
// which is how Body nests them.
std::string El(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// Letter senders cycle through n / 4 names, so n must be at least 4 or the modulo divides by zero;
// with n = 2000 there are 500 senders and 300 commenting users.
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
    // The friends element carries no count, only posts1 to posts(n / 10) totals; each total is 100
    // + i.
    std::string friends;
    for (int i = 1; i <= n / 10; ++i)
        friends += El("posts" + std::to_string(i), std::to_string(100 + i));
    return El("body", El("comments", comments) + El("kmail", kmail) + El("friends", friends));
}

void BM_CheckMessagesReply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The HTTP head stays in front, so ReadTag has to find body after it, as with a real reply.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + Body(n);
    // Built once and copied into each iteration, so every ApplyFriendTotals starts from the same
    // totals.
    TFriendList friendsTemplate;
    for (int i = 1; i <= n / 10; ++i)
        friendsTemplate.AddCopy({"friend" + std::to_string(i), i, 100, 0});
    const BenchFolder folder;

    // Fresh stores each iteration, made with timing paused, so letters and comments are always new
    // and never merged with a previous pass.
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
        // The save is timed because the check itself writes kmail.bin.
        box.TakeSnapshot().Write();
        const TTagIndex totals(parsed.FriendTotals);
        ApplyFriendTotals(friends, totals);
        friends.SortByNew();
        benchmark::DoNotOptimize(friends.Items.data());

        state.PauseTiming();
        // Checked untimed: n comments, n letters and no failure.
        if (comments.GetCount() != n || box.Inbox.Count() != n || !parsed.Failure.empty())
            state.SkipWithError("the reply was not read whole");
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(reply.size());
}

} // namespace

// Two sizes, N and 2N, so linear growth shows as roughly twice the time.
BENCHMARK(BM_CheckMessagesReply)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
