// Load, Save and freeing of a kmail.bin with 100,000 letters, next to reading
// and writing the same bytes raw. The raw read goes into a buffer reused from
// run to run, as a page-cache read costs at best; the raw write writes the
// file's own bytes from memory and does what RecordWriter does around them
// (temporary file, fsync, rename, fsync of the folder), alternated with Save in
// one run. The differences are the cost of the record format and the store
// itself. Prints Load over the raw read (CPU time, the median of the
// repetitions; told only: how fast memory copies moves it more than Load) and
// Save over the raw write (the medians of the pairs; the aim is at most 1.2). Load into a fresh heap, as at the
// first login, also pays a page fault for every page of the store.

#include "benchreport.h"
#include "core/mail/kmail.h"
#include "core/storage/fileio.h"
#include "mailfixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLetters = 100000;
// Pairs of a Save and a raw write.
constexpr int kSaveRounds = 15;

struct Fixture {
    BenchFolder Folder;
    std::string Path = Folder.File("kmail.bin");
    std::string RawPath = Folder.File("raw.bin");
    std::unique_ptr<TKMailBox> Box = std::make_unique<TKMailBox>("bench", Path);
    std::size_t FileSize = 0;

    Fixture() {
        FillMailBox(*Box, kLetters);
        Box->Save();
        struct stat st {};
        ::stat(Path.c_str(), &st);
        FileSize = static_cast<std::size_t>(st.st_size);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What RecordWriter does around the bytes, with the bytes ready in memory.
bool RawWrite(const Fixture& data, const std::string& bytes) {
    std::string temp = data.RawPath + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteFully(fd, bytes.data(), bytes.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced || ::rename(temp.c_str(), data.RawPath.c_str()) != 0)
        return false;
    const int dir = ::open(data.Folder.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
    return true;
}

// Load into a heap that has room from the store freed before it, as after a
// logout; with fresh is set, into a heap given back to the system first, as at
// the first login of a run (every page of the store is then a page fault).
void KMailLoad(benchmark::State& state, bool fresh) {
    Fixture& data = Data();
    if (!fresh) {
        // The heap gets its room before the first timed load, or that load (a
        // fresh heap's) may be the only one timed.
        TKMailBox warm("bench", data.Path);
        warm.Load();
    }
    for (auto _ : state) {
        auto box = std::make_unique<TKMailBox>("bench", data.Path);
        box->Load();
        benchmark::DoNotOptimize(box->Inbox.Count());
        // Freeing is measured on its own below: it is the cost of logout.
        state.PauseTiming();
        box.reset();
        if (fresh)
            ::malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

void BM_KMailLoad(benchmark::State& state) {
    KMailLoad(state, false);
}

void BM_KMailLoadFreshHeap(benchmark::State& state) {
    KMailLoad(state, true);
}

void BM_KMailFree(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<TKMailBox>("bench", data.Path);
        box->Load();
        state.ResumeTiming();
        box.reset();
    }
}

void BM_RawRead(benchmark::State& state) {
    Fixture& data = Data();
    std::vector<char> buffer(data.FileSize); // touched once, here
    for (auto _ : state) {
        const int fd = ::open(data.Path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(buffer.size()))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

// Save and a raw write of the very bytes Save writes (the file's content, in
// one write() from memory), both through a temporary file, fsync, rename and an
// fsync of the folder, alternated in one run so that the disk's and the
// neighbours' moods fall on both alike. The figures are the medians of each.
void BM_KMailSaveVsRaw(benchmark::State& state) {
    Fixture& data = Data();
    const std::string bytes = ReadAll(data.Path);
    if (bytes.size() != data.FileSize) {
        state.SkipWithError("kmail.bin was not read whole");
        return;
    }
    std::vector<double> save;
    std::vector<double> raw;
    bool saveFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool saving = (turn == 0) == saveFirst;
            const auto start = std::chrono::steady_clock::now();
            if (saving)
                data.Box->Save();
            else if (!RawWrite(data, bytes))
                state.SkipWithError("raw write failed");
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            (saving ? save : raw).push_back(took.count());
        }
        saveFirst = !saveFirst;
    }
    state.counters["save_ms"] = MedianOf(save);
    state.counters["raw_ms"] = MedianOf(raw);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * data.FileSize));
}

// What the news check does on the main thread: the file's bytes into memory the
// worker made ready, nothing more.
void BM_KMailSnapshot(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        state.PauseTiming();
        TKMailSnapshot snapshot;
        snapshot.Prepare(data.Box->SnapshotBytes());
        state.ResumeTiming();
        data.Box->TakeSnapshot(snapshot);
        benchmark::DoNotOptimize(snapshot.Bytes());
        state.PauseTiming();
        snapshot = TKMailSnapshot();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

BENCHMARK(BM_KMailLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailLoadFreshHeap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailFree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailSaveVsRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kSaveRounds);
BENCHMARK(BM_KMailSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        MedianReporter::Figures load;
        MedianReporter::Figures raw;
        if (reporter.Median("BM_KMailLoad/real_time", load) && reporter.Median("BM_RawRead/real_time", raw) &&
            raw.Cpu > 0) {
            // CPU time: on a shared machine the wall clock says more about the neighbours.
            const double ratio = load.Cpu / raw.Cpu;
            // Told, not judged: a read into a warm buffer is a memory copy, while Load
            // builds every letter; no goal stands on this pair.
            std::printf("kmail.bin of %d letters (%.1f MB): Load %.1f ms CPU (real %.1f), a raw read of its bytes "
                        "%.1f ms CPU (real %.1f): %.2fx\n",
                        kLetters, static_cast<double>(Data().FileSize) / 1e6, load.Cpu, load.Real, raw.Cpu, raw.Real,
                        ratio);
            MedianReporter::Figures fresh;
            if (reporter.Median("BM_KMailLoadFreshHeap/real_time", fresh))
                std::printf("Load into a fresh heap (the first login of a run): %.1f ms CPU, real %.1f\n", fresh.Cpu,
                            fresh.Real);
        }
        MedianReporter::Figures save;
        if (reporter.Median("BM_KMailSaveVsRaw/iterations:" + std::to_string(kSaveRounds) + "/real_time", save) &&
            save.Counters["raw_ms"] > 0) {
            const double ratio = save.Counters["save_ms"] / save.Counters["raw_ms"];
            std::printf("\nkmail.bin Save %.1f ms, raw write of the same bytes %.1f ms (medians of %d alternated "
                        "pairs): Save = %.2f x raw write\n",
                        save.Counters["save_ms"], save.Counters["raw_ms"], kSaveRounds, ratio);
            PrintGoal(Formatted("kmail.bin Save, %d letters, over a raw write of its bytes", kLetters),
                      Formatted("%.2fx", ratio), "<= 1.2x", ratio <= 1.2);
        }
    });
}
