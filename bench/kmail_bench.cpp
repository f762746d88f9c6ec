// Load and Save of a kmail.bin with 100,000 letters, next to reading and
// writing the same number of bytes raw. The raw write does what RecordWriter
// does around the bytes (temporary file, fsync, rename, fsync of the folder),
// so the difference is the cost of the record format and the store itself.

#include "core/mail/kmail.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLetters = 100000;
constexpr int kContacts = 300;

std::string Filled(std::size_t size, unsigned seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text[i] = static_cast<char>(0xC0 + ((seed >> 16) % 64)); // Cyrillic letters
    }
    if (size > 40)
        text.replace(size / 2, 2, "\r\n");
    return text;
}

struct Fixture {
    std::string Folder;
    std::string Path;
    std::string RawPath;
    std::unique_ptr<TKMailBox> Box;
    std::size_t FileSize = 0;

    Fixture() {
        char pattern[] = "/tmp/quorvel-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        Folder = pattern;
        Path = Folder + "/kmail.bin";
        RawPath = Folder + "/raw.bin";
        Box = std::make_unique<TKMailBox>("bench", Path);
        TLetterList* folders[] = {&Box->Inbox, &Box->Outbox, &Box->Sent, &Box->Deleted};
        const std::string title = Filled(30, 1);
        const std::string text = Filled(500, 2);
        for (int i = 0; i < kLetters; ++i) {
            TLetter letter(45123.5 + i * 0.001);
            letter.Id = i;
            letter.Title = title;
            letter.Text = text;
            letter.From = "user" + std::to_string(i % kContacts);
            letter.To = "me";
            letter.Read = i % 3 == 0;
            // Most mail is received; a few letters in the other folders.
            folders[i % 10 == 0 ? 1 + (i / 10) % 3 : 0]->Add(std::move(letter));
        }
        for (int i = 0; i < kContacts; ++i)
            Box->Contacts.Add("user" + std::to_string(i));
        for (int i = 0; i < 20; ++i) {
            Box->RecentTo.push_back("user" + std::to_string(i));
            Box->RecentTitles.push_back(title);
        }
        Box->Save();
        struct stat st {};
        ::stat(Path.c_str(), &st);
        FileSize = static_cast<std::size_t>(st.st_size);
    }
    ~Fixture() { std::system(("rm -rf '" + Folder + "'").c_str()); }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_KMailLoad(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        auto box = std::make_unique<TKMailBox>("bench", data.Path);
        box->Load();
        benchmark::DoNotOptimize(box->Inbox.Count());
        // Freeing 100,000 letters is the cost of logout, not of Load.
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

void BM_RawRead(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        std::vector<char> buffer(data.FileSize);
        const int fd = ::open(data.Path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(buffer.size()))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

void BM_KMailSave(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state)
        data.Box->Save();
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
        const int dir = ::open(data.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
        if (n != static_cast<ssize_t>(buffer.size()))
            state.SkipWithError("short write");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.FileSize));
}

BENCHMARK(BM_KMailLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KMailSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
