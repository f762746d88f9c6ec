// Search in a mailbox of 100,000 letters: from a keystroke to the filtered list
// (every folder searched, folds warm), the cost of warming the folds after login
// and the memory they take.

#include "benchreport.h"
#include "mailfixture.h"

#include "core/mail/kmail.h"
#include "core/search/search.h"
#include "core/text/cp1251.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLetters = 100000;
constexpr int kSlice = 4000;
constexpr double kKeystrokeMs = 50;

// Russian-looking words of two to four syllables; the letters draw from them
// with a skewed frequency, as real texts use a few words often and most rarely.
class Words {
public:
    Words() {
        const std::string consonants = Cp("бвгджзклмнпрстфхцчшщ");
        const std::string vowels = Cp("аеиоуыэюяё");
        unsigned seed = 7;
        for (int i = 0; i < 5000; ++i) {
            std::string word;
            const int syllables = 2 + static_cast<int>(Next(seed) % 3);
            for (int s = 0; s < syllables; ++s) {
                word += consonants[Next(seed) % consonants.size()];
                word += vowels[Next(seed) % vowels.size()];
            }
            List.push_back(word);
        }
    }
    const std::string& Pick(unsigned& seed) const {
        const double r = static_cast<double>(Next(seed) % 10000) / 10000.0;
        return List[static_cast<std::size_t>(r * r * r * static_cast<double>(List.size()))];
    }
    const std::string& operator[](std::size_t index) const { return List[index]; }

    static unsigned Next(unsigned& seed) {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }

private:
    std::vector<std::string> List;
};

std::string Sentence(const Words& words, unsigned& seed, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        std::string word = words.Pick(seed);
        if (i == 0) // a capital letter opens the sentence
            word[0] = static_cast<char>(static_cast<unsigned char>(word[0]) - 32);
        text += word;
    }
    return text;
}

struct Fixture {
    std::unique_ptr<BenchFolder> Folder; // kmail.bin stays for the warming runs
    std::string File;
    std::unique_ptr<TKMailBox> Box;
    Words Vocabulary;
    std::size_t TextBytes = 0;
};

Fixture& Data() {
    static Fixture data = [] {
        Fixture f;
        f.Folder = std::make_unique<BenchFolder>();
        f.File = f.Folder->File("kmail.bin");
        const std::string& file = f.File;
        {
            TKMailBox made("bench", file);
            TLetterList* folders[] = {&made.Inbox, &made.Outbox, &made.Sent, &made.Deleted};
            unsigned seed = 11;
            for (int i = 0; i < kLetters; ++i) {
                TLetter letter(45123.5 + i * 0.001);
                letter.Id = i;
                letter.Title = Sentence(f.Vocabulary, seed, 4);
                // About 500 bytes in lines of a dozen words.
                for (int line = 0; line < 5; ++line)
                    letter.Text += Sentence(f.Vocabulary, seed, 12) + ".\r\n";
                letter.From = "user" + std::to_string(i % 300);
                letter.To = "me";
                f.TextBytes += letter.Title.size() + letter.Text.size() + letter.From.size() + letter.To.size();
                folders[i % 10 == 0 ? 1 + (i / 10) % 3 : 0]->Add(std::move(letter));
            }
            made.Save();
        }
        // As after login: the letters read from kmail.bin, then their folds made.
        f.Box = std::make_unique<TKMailBox>("bench", file);
        f.Box->Load();
        WarmLetterFolds(*f.Box, INT_MAX);
        return f;
    }();
    return data;
}

const TLetterList* const* Folders() {
    static const TLetterList* folders[4];
    TKMailBox& box = *Data().Box;
    folders[0] = &box.Inbox;
    folders[1] = &box.Outbox;
    folders[2] = &box.Sent;
    folders[3] = &box.Deleted;
    return folders;
}

// What the list shows after a keystroke with the "all folders" switch on.
std::size_t SearchAll(const TSearchQuery& query) {
    std::size_t found = 0;
    for (int f = 0; f < 4; ++f)
        found += FindLetters(*Folders()[f], query).size();
    return found;
}

void RunQuery(benchmark::State& state, const std::string& text) {
    Data();
    const TSearchQuery query(text);
    std::size_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = SearchAll(query));
    state.counters["found"] = static_cast<double>(found);
}

void BM_FreshWord(benchmark::State& state) {
    RunQuery(state, Data().Vocabulary[40]);
}

void BM_SeveralWords(benchmark::State& state) {
    const Words& words = Data().Vocabulary;
    RunQuery(state, words[3] + " " + words[15] + " " + words[60]);
}

void BM_NoMatch(benchmark::State& state) {
    RunQuery(state, Cp("щъщъщ"));
}

// The first keystroke: one common letter, nearly every letter found.
void BM_OneCommonLetter(benchmark::State& state) {
    RunQuery(state, Cp("о"));
}

// The next keystroke of a word: only the letters the shorter query found are searched.
void BM_Narrowing(benchmark::State& state) {
    Data();
    const std::string word = Data().Vocabulary[40];
    const TSearchQuery previous(word.substr(0, word.size() - 2));
    const TSearchQuery query(word);
    std::vector<std::vector<int>> earlier;
    for (int f = 0; f < 4; ++f)
        earlier.push_back(FindLetters(*Folders()[f], previous));
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (int f = 0; f < 4; ++f)
            found += FindLetters(*Folders()[f], query, earlier[static_cast<std::size_t>(f)]).size();
        benchmark::DoNotOptimize(found);
    }
    std::size_t among = 0;
    for (const auto& list : earlier)
        among += list.size();
    state.counters["among"] = static_cast<double>(among);
    state.counters["found"] = static_cast<double>(found);
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Warming after login, in the window's slices, on letters just read from
// kmail.bin; the longest slice is what could stall the window.
void BM_Warm(benchmark::State& state) {
    Data();
    double longestSlice = 0;
    double longestSliceCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<TKMailBox>("bench", Data().File);
        box->Load();
        state.ResumeTiming();
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = ThreadCpuMs();
            const bool done = WarmLetterFolds(*box, kSlice);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longestSlice = std::max(longestSlice, took.count());
            longestSliceCpu = std::max(longestSliceCpu, ThreadCpuMs() - startCpu);
            if (done)
                break;
        }
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    state.counters["slice_ms"] = longestSlice;
    state.counters["slice_cpu_ms"] = longestSliceCpu;
}

const std::vector<std::pair<const char*, const char*>>& Keystrokes() {
    static const std::vector<std::pair<const char*, const char*>> list = {
        {"BM_FreshWord", "a fresh one-word query"},  {"BM_Narrowing", "the next letter of the word (narrowing)"},
        {"BM_NoMatch", "a word found nowhere"},      {"BM_SeveralWords", "three words"},
        {"BM_OneCommonLetter", "one common letter"},
    };
    return list;
}

BENCHMARK(BM_FreshWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Narrowing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeveralWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneCommonLetter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        for (const auto& [name, what] : Keystrokes()) {
            MedianReporter::Figures figures;
            if (!reporter.Median(std::string(name) + "/real_time", figures))
                continue;
            // CPU time decides: on a shared machine the wall clock says more about the neighbours.
            PrintGoal(Formatted("keystroke to list, %d letters, every folder: %s", kLetters, what),
                      Formatted("CPU %.1f ms (real %.1f ms, %.0f found)", figures.Cpu, figures.Real,
                                figures.Counters["found"]),
                      Formatted("<= %.0f ms", kKeystrokeMs), figures.Cpu <= kKeystrokeMs);
        }
        MedianReporter::Figures warm;
        if (reporter.Median("BM_Warm/iterations:5/real_time", warm)) {
            // The first run folds into fresh memory (page faults, as after login); later
            // runs reuse what the previous box freed, so the longest slice is the first run's.
            std::printf("\nWarming the folds of %d letters: CPU %.1f ms in all (real %.1f ms), %.1f ms a "
                        "%d-letter slice on average; the longest slice CPU %.1f ms (real %.1f ms)\n",
                        kLetters, warm.Cpu, warm.Real, warm.Cpu * kSlice / kLetters, kSlice,
                        warm.Counters["slice_cpu_ms"], warm.Counters["slice_ms"]);
        }
        std::size_t folds = 0;
        for (int f = 0; f < 4; ++f) {
            const TLetterList& folder = *Folders()[f];
            for (int i = 0; i < folder.Count(); ++i)
                folds += LetterFolded(*folder[i]).capacity() + sizeof(std::string);
        }
        std::printf("Memory of the folds: %.1f MB for %.1f MB of letter texts (%.2f x)\n",
                    static_cast<double>(folds) / 1e6, static_cast<double>(Data().TextBytes) / 1e6,
                    static_cast<double>(folds) / static_cast<double>(Data().TextBytes));
    });
}
