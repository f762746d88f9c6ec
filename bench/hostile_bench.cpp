// Reading replies whose elements are nested ever deeper (<a> x N then </a> x N),
// as a hostile server may send them. The time must grow linearly with N.

#include "core/friends/friendsthread.h"
#include "core/net/reply.h"
#include "core/net/tagindex.h"
#include "core/news/checkthread.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Nested(const std::string& name, std::size_t depth) {
    std::string out;
    out.reserve((name.size() * 2 + 5) * depth);
    for (std::size_t i = 0; i < depth; ++i)
        out += "<" + name + ">";
    for (std::size_t i = 0; i < depth; ++i)
        out += "</" + name + ">";
    return out;
}

void BM_ReadTagNested(benchmark::State& state) {
    const std::string body = Nested("a", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTag(body, "a"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadTagNested)->RangeMultiplier(2)->Range(250000, 1000000)->Complexity(benchmark::oN);

void BM_TagIndexNested(benchmark::State& state) {
    const std::string body = Nested("a", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const TTagIndex index(body);
        benchmark::DoNotOptimize(index.View("a"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TagIndexNested)->RangeMultiplier(2)->Range(250000, 1000000)->Complexity(benchmark::oN);

void BM_ReplyReadersNested(benchmark::State& state) {
    const std::string body = Nested("kmail", static_cast<std::size_t>(state.range(0))) +
                             Nested("friends", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const TCheckReply reply = ParseCheckReply(body, "anna");
        benchmark::DoNotOptimize(TFriendsThread::ReadFriends(reply.FriendTotals));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplyReadersNested)->RangeMultiplier(2)->Range(250000, 1000000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
