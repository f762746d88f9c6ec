#include "core/mail/kmail.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Two stores of about 50 MB each that differ in every letter and in the letter
// count, so a file mixing them, or cut short, is told from both.
constexpr int kLettersA = 10000;
constexpr int kLettersB = 10007;
constexpr std::size_t kTextSize = 5000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer build loads each 50 MB store many times slower: there the kills
// show the children and the loads clean; the plain build makes the 200.
constexpr int kKills = 30;
#else
constexpr int kKills = 200;
#endif
constexpr int kMaxDelayMs = 300;

int LetterCount(char generation) {
    return generation == 'A' ? kLettersA : kLettersB;
}

TLetter MakeLetter(char generation, int index) {
    TLetter letter(1000.0 + index);
    const std::string tag = std::string(1, generation) + "-" + std::to_string(index);
    letter.Id = index + 1;
    letter.Title = "generation " + tag;
    // The tag at both ends catches a text taken from the other store or cut short.
    letter.Text = tag + std::string(kTextSize, static_cast<char>('a' + index % 26)) + tag;
    letter.From = "from-" + tag;
    letter.To = "to-" + tag;
    letter.Read = static_cast<std::uint8_t>(index % 2);
    return letter;
}

void Fill(TKMailBox& box, char generation) {
    for (int i = 0; i < LetterCount(generation); ++i)
        box.Inbox.Add(MakeLetter(generation, i));
    const std::string tag(1, generation);
    box.Contacts.Add("contact-" + tag);
    box.RecentTo = {"to-" + tag};
    // The last record of the file.
    box.RecentTitles = {"first title " + tag, "last title " + tag};
}

bool SameLetter(const TLetter& want, const TLetter& got) {
    return want.Id == got.Id && want.Title == got.Title && want.Text == got.Text && want.From == got.From &&
           want.To == got.To && want.Time == got.Time && want.TimeSent == got.TimeSent && want.Read == got.Read &&
           want.SaveOnly == got.SaveOnly;
}

// Which complete store the loaded box holds: 'A', 'B', or 0 for neither.
char GenerationOf(const TKMailBox& box) {
    const int count = box.Inbox.Count();
    const char generation = count == kLettersA ? 'A' : count == kLettersB ? 'B' : 0;
    if (!generation || box.Outbox.Count() != 0 || box.Sent.Count() != 0 || box.Deleted.Count() != 0)
        return 0;
    for (const int i : {0, 1, count / 2, count - 2, count - 1})
        if (!SameLetter(MakeLetter(generation, i), *box.Inbox[i]))
            return 0;
    const std::string tag(1, generation);
    if (box.Contacts.Strings() != std::vector<std::string>{"contact-" + tag} ||
        box.RecentTo != std::vector<std::string>{"to-" + tag} ||
        box.RecentTitles != std::vector<std::string>{"first title " + tag, "last title " + tag})
        return 0;
    return generation;
}

char Other(char generation) {
    return generation == 'A' ? 'B' : 'A';
}

// Names in folder other than the store itself; fails on anything that is not
// one of the store's temporary files ("." + store + ".quorvel-tmp.XXXXXX").
std::set<std::string> TempFiles(const std::string& folder, const std::string& storeName) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        ADD_FAILURE() << "cannot list " << folder;
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == storeName)
            continue;
        const std::string prefix = "." + storeName + ".quorvel-tmp.";
        EXPECT_TRUE(name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            << "unexpected file " << name;
        names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// Saves the two stores in turn, first first, until killed. Around each save it
// writes the generation to the pipe: lower case before, upper case after.
[[noreturn]] void SaveForever(int pipeFd, const TKMailBox& a, const TKMailBox& b, char first) {
    char generation = first;
    try {
        for (;;) {
            const char before = static_cast<char>(generation - 'A' + 'a');
            if (::write(pipeFd, &before, 1) != 1)
                ::_exit(3);
            (generation == 'A' ? a : b).Save();
            if (::write(pipeFd, &generation, 1) != 1)
                ::_exit(3);
            generation = Other(generation);
        }
    } catch (...) {
        ::_exit(2);
    }
}

// What the parent learns from one child's pipe.
struct SaveRecord {
    char Completed = 0;  // the last generation whose save returned
    char InProgress = 0; // the generation being saved at the kill, 0 between saves
    int Saves = 0;       // saves that returned
};

// Reads the pipe of a dead child to its end.
void ReadToEnd(int fd, SaveRecord& record) {
    char bytes[256];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == 'a' || c == 'b') {
                record.InProgress = static_cast<char>(c - 'a' + 'A');
            } else {
                record.Completed = c;
                record.InProgress = 0;
                ++record.Saves;
            }
        }
    }
}

// A process killed at any moment of a 50 MB save leaves either the old or the
// new store, never a torn one, and at most the temporary file of that save.
TEST(KillSaveTest, SigkillDuringSaveLeavesOldOrNewStore) {
    const auto started = std::chrono::steady_clock::now();
    TempDir dir;
    const std::string storeName = "kmail.bin";
    const std::string path = dir.File(storeName);

    // Built once here; every child inherits them, so each of its saves is only a Save.
    TKMailBox a("anna", path);
    TKMailBox b("anna", path);
    Fill(a, 'A');
    Fill(b, 'B');
    a.Save();

    const unsigned seed = std::random_device{}();
    std::cout << "[ killsave ] seed " << seed << std::endl;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, kMaxDelayMs);

    char onDisk = 'A';
    std::set<std::string> stale; // the temporary file left by the previous kill
    int kills = 0;
    int midSave = 0;
    int torn = 0;
    int replacedByKilledSave = 0;
    int savesBesideStale = 0;
    while (kills < kKills) {
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            SaveForever(fds[1], a, b, Other(onDisk));
        }
        ::close(fds[1]);

        // Wait for the first save to begin, then kill at a random moment after it.
        pollfd ready{fds[0], POLLIN, 0};
        const bool began = ::poll(&ready, 1, 30000) == 1;
        if (began)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(pid, SIGKILL);
        ++kills;
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        SaveRecord record;
        record.Completed = onDisk;
        ReadToEnd(fds[0], record);
        ::close(fds[0]);
        ASSERT_TRUE(began) << "the child never started saving";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself (2: a save failed, 3: the pipe failed), status " << status;
        if (record.InProgress)
            ++midSave;
        if (!stale.empty())
            savesBesideStale += record.Saves;

        TKMailBox loaded("anna", path);
        char found = 0;
        try {
            loaded.Load();
            found = GenerationOf(loaded);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "kill " << kills << ": the store does not load: " << e.what();
        }
        if (found != record.Completed && (!record.InProgress || found != record.InProgress)) {
            ++torn;
            ADD_FAILURE() << "kill " << kills << ": found '" << (found ? found : '0') << "', expected '"
                          << record.Completed << "'" << (record.InProgress ? " or the one being saved" : "");
            break;
        }
        if (found != record.Completed)
            ++replacedByKilledSave;
        onDisk = found;

        // Besides the stale file kept from the previous kill, only the killed
        // save may have left one.
        std::set<std::string> fresh;
        for (const auto& name : TempFiles(dir.Path, storeName))
            if (!stale.count(name))
                fresh.insert(name);
        ASSERT_LE(fresh.size(), record.InProgress ? 1u : 0u) << "kill " << kills << ": temporary files left";
        for (const auto& name : stale)
            ASSERT_EQ(0, ::unlink(dir.File(name).c_str()));
        stale = fresh;
    }

    // A save beside a stale temporary file still replaces the store and leaves
    // the stale file where it is.
    const char next = Other(onDisk);
    (next == 'A' ? a : b).Save();
    TKMailBox loaded("anna", path);
    ASSERT_NO_THROW(loaded.Load());
    EXPECT_EQ(next, GenerationOf(loaded));
    EXPECT_EQ(stale, TempFiles(dir.Path, storeName));

    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() /
        1000.0;
    std::cout << "[ killsave ] kills " << kills << ", mid-save " << midSave << " (" << replacedByKilledSave
              << " after the new store was in place), torn " << torn
              << ", saves completed beside a stale temporary file " << savesBesideStale << ", " << seconds << " s"
              << std::endl;
    EXPECT_EQ(kKills, kills);
    EXPECT_EQ(0, torn);
}

} // namespace
