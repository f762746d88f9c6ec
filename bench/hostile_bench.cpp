// Reading replies whose elements are nested ever deeper (<a> x N then </a> x N),
// as a hostile server may send them: the time must grow linearly with N. And the
// peak memory of reading a 128 MiB reply of each hostile shape (huge counts, many
// small tags, many items): it must stay about three times the reply's size.

#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/net/reply.h"
#include "core/net/tagindex.h"
#include "core/news/checkthread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// Every allocation of the program is counted, so the peak of the heap while a
// reply is read can be told apart from what was there before.
namespace {
std::atomic<std::size_t> HeapNow{0};
std::atomic<std::size_t> HeapPeak{0};

void* Counted(void* block) {
    if (!block)
        throw std::bad_alloc();
    const std::size_t now = HeapNow += malloc_usable_size(block);
    std::size_t peak = HeapPeak.load();
    while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}
} // namespace

void* operator new(std::size_t size) {
    return Counted(std::malloc(size ? size : 1));
}
void* operator new[](std::size_t size) {
    return Counted(std::malloc(size ? size : 1));
}
// Every block comes from malloc above, whatever GCC guesses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    if (block)
        HeapNow -= malloc_usable_size(block);
    std::free(block);
}
#pragma GCC diagnostic pop
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}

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
        try {
            benchmark::DoNotOptimize(TFriendsThread::ReadFriends(reply.FriendTotals));
        } catch (const Exception&) {
            // A friend list without its count is refused: that refusal is what is timed.
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplyReadersNested)->RangeMultiplier(2)->Range(250000, 1000000)->Complexity(benchmark::oN);

constexpr std::size_t ReplySize = 128u * 1024 * 1024;

// A body of about ReplySize bytes: head, then pieces made by piece(i) until full, then tail.
std::string Shape(const std::string& head, const std::function<std::string(std::size_t)>& piece,
                  const std::string& tail) {
    std::string body;
    body.reserve(ReplySize + 4096);
    body += head;
    for (std::size_t i = 1; body.size() + tail.size() < ReplySize; ++i) {
        const std::string next = piece(i);
        if (body.size() + next.size() + tail.size() + 64 > ReplySize)
            break;
        body += next;
    }
    body += tail;
    return body;
}

// The same with a count that tells the truth, written last (a reply may put it anywhere).
std::string Counted(const std::string& head, const std::function<std::string(std::size_t)>& piece,
                    const std::string& tail) {
    std::size_t made = 0;
    std::string body = Shape(
        head, [&](std::size_t i) { return made = i, piece(i); }, "");
    body += "<count>" + std::to_string(made - 1) + "</count>" + tail;
    return body;
}

std::string Spaces(std::size_t) {
    return std::string(4096, ' ');
}

const std::vector<std::pair<const char*, std::function<std::string()>>>& Shapes() {
    static const std::vector<std::pair<const char*, std::function<std::string()>>> shapes = {
        {"huge counts, then spaces",
         [] {
             return Shape("<comments><count>2000000000</count>", Spaces,
                          "</comments><kmail><count>2000000000</count></kmail>"
                          "<friends><count>2000000000</count></friends>");
         }},
        {"many small tags <0><1>...",
         [] {
             return Shape(
                 "<comments><count>2000000000</count>", [](std::size_t i) { return "<" + std::to_string(i) + ">"; },
                 "</comments>");
         }},
        {"many distinct 3-byte names",
         [] {
             return Shape(
                 "<comments><count>2000000000</count>",
                 [](std::size_t i) {
                     // Every name of three bytes that is no '<' or '>', then longer ones.
                     std::string name;
                     for (std::size_t n = i; n > 0 || name.size() < 3; n /= 250) {
                         unsigned byte = 1 + static_cast<unsigned>(n % 250); // never a zero byte,
                         byte += byte >= '<';                                // '<'
                         byte += byte >= '>';                                // or '>'
                         name += static_cast<char>(byte);
                     }
                     return "<" + name + ">";
                 },
                 "</comments>");
         }},
        {"many comments as the service sends them",
         [] {
             return Shape(
                 "<comments><count>2000000000</count>",
                 [](std::size_t i) {
                     const std::string n = std::to_string(i);
                     return "<post" + n + "><posttext>entry " + n + "</posttext><commenttext>comment " + n +
                            "</commenttext><url>http://h/journal.php?entry=1#comment" + n +
                            "</url><commentdate>05.03.2004</commentdate><commenttime>09:07</commenttime>"
                            "<username>vera</username></post" +
                            n + ">";
                 },
                 "</comments>");
         }},
        {"many tiny comments <postN>x</postN>",
         [] {
             return Shape(
                 "<comments><count>2000000000</count>",
                 [](std::size_t i) {
                     const std::string n = std::to_string(i);
                     return "<post" + n + ">x</post" + n + ">";
                 },
                 "</comments>");
         }},
        {"many letters as the service sends them",
         [] {
             return Shape(
                 "<kmail><count>2000000000</count>",
                 [](std::size_t i) {
                     const std::string n = std::to_string(i);
                     return "<message" + n + "><id>" + n + "</id><title>t" + n + "</title><text>x" + n +
                            "</text><timestr>05.03.2004 09:07:00</timestr><from>boris</from></message" + n + ">";
                 },
                 "</kmail>");
         }},
        {"many friends as the service sends them",
         [] {
             return Counted(
                 "<friends>",
                 [](std::size_t i) {
                     const std::string n = std::to_string(i);
                     return "<friend" + n + "><name>u" + n + "</name><id>" + n + "</id><posts>3</posts></friend" + n +
                            ">";
                 },
                 "</friends>");
         }},
    };
    return shapes;
}

// Peak heap while the check's reader and the friend list's reader take the body,
// the body itself included, as a multiple of the body's size.
void BM_PeakMemoryOfAHostileReply(benchmark::State& state) {
    const auto& [name, make] = Shapes()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    const std::string body = make();
    double ratio = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        HeapPeak = HeapNow.load();
        const std::size_t before = HeapNow.load() - body.capacity();
        {
            const TCheckReply reply = ParseCheckReply(body, "anna");
            items = reply.Comments.size() + reply.Letters.size();
        }
        try {
            // As the friends' job holds it: the element alone, the reply freed.
            items += TFriendsThread::ReadFriends(body).size();
        } catch (const std::exception&) {
            // A damaged list: refused, which is all this shape can give.
        }
        ratio = static_cast<double>(HeapPeak.load() - before) / static_cast<double>(body.size());
    }
    state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    state.counters["peak_x_reply"] = ratio;
    state.counters["items"] = static_cast<double>(items);
    std::printf("%-42s reply %6.1f MiB  peak %6.1f MiB  = %.2f x the reply  (%zu items)\n", name,
                static_cast<double>(body.size()) / (1024.0 * 1024.0),
                ratio * static_cast<double>(body.size()) / (1024.0 * 1024.0), ratio, items);
}
BENCHMARK(BM_PeakMemoryOfAHostileReply)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
