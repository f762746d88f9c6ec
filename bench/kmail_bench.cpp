// Load, Save and freeing of a kmail.bin with 100,000 letters, next to reading
// and writing the same number of bytes raw. The raw read goes into a buffer
// reused from run to run, as a page-cache read costs at best; the raw write does
// what RecordWriter does around the bytes (temporary file, fsync, rename, fsync
// of the folder). The differences are the cost of the record format and the
// store itself. Prints Load over the raw read (CPU time, the median of the
// repetitions); the aim is at most 2. Load into a fresh heap, as at the first
// login, also pays a page fault for every page of the store.

#include "benchreport.h"
#include "core/mail/kmail.h"
#include "mailfixture.h"

#include <benchmark/benchmark.h>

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

// Load into a heap that has room from the store freed before it, as after a
// logout; with fresh is set, into a heap given back to the system first, as at
// the first login of a run (every page of the store is then a page fault).
void KMailLoad(benchmark::State& state, bool fresh) {
    Fixture& data = Data();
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

void BM_KMailSave(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state)
        data.Box->Save();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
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

void BM_RawWrite(benchmark::State& state) {
    Fixture& data = Data();
    const std::vector<char> buffer(data.FileSize, 'x');
    for (auto _ : state) {
        std::string temp = data.RawPath + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        const ssize_t n = ::write(fd, buffer.data(), buffer.size());
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), data.RawPath.c_str());
        const int dir = ::open(data.Folder.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
        if (n != static_cast<ssize_t>(buffer.size()))
            state.SkipWithError("short write");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

BENCHMARK(BM_KMailLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailLoadFreshHeap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailFree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, [](MedianReporter& reporter) {
        MedianReporter::Figures load;
        MedianReporter::Figures raw;
        if (reporter.Median("BM_KMailLoad/real_time", load) && reporter.Median("BM_RawRead/real_time", raw) &&
            raw.Cpu > 0) {
            // CPU time: on a shared machine the wall clock says more about the neighbours.
            const double ratio = load.Cpu / raw.Cpu;
            PrintGoal(Formatted("kmail.bin of %d letters (%.1f MB): Load against a raw read", kLetters,
                                static_cast<double>(Data().FileSize) / 1e6),
                      Formatted("%.2fx (CPU %.1f ms vs %.1f ms; real %.2fx, %.1f ms vs %.1f ms)", ratio, load.Cpu,
                                raw.Cpu, raw.Real > 0 ? load.Real / raw.Real : 0.0, load.Real, raw.Real),
                      "2x", ratio <= 2.0);
            MedianReporter::Figures fresh;
            if (reporter.Median("BM_KMailLoadFreshHeap/real_time", fresh))
                std::printf("Load into a fresh heap (the first login of a run): %.1f ms CPU, real %.1f\n", fresh.Cpu,
                            fresh.Real);
        }
    });
}
