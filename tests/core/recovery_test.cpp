#include "core/error.h"
#include "core/recovery/recovery.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TRecovery SampleEntry() {
    TRecovery entry;
    entry.Kind = TRecovery::rkEntry;
    entry.Title = Cp("Заголовок");
    entry.Text = Cp("a[B]жирный[/B]\r\n[I]x[/I][U]y[/U]") + std::string("\0z", 2);
    entry.PostId = 7;
    entry.AttachName = "/home/u/\xff.jpg";
    entry.CurrentMusic = Cp("Группа - Песня");
    entry.Private = true;
    entry.NotSend = false;
    entry.NoComments = true;
    entry.AttachFile = true;
    return entry;
}

TRecovery SampleLetter() {
    TRecovery letter;
    letter.Kind = TRecovery::rkLetter;
    letter.To = "anna";
    letter.Title = Cp("Тема");
    letter.Text = Cp("Здравствуйте!\r\n\r\nтекст");
    letter.OutboxIndex = 2;
    letter.LetterTime = 46000.5;
    letter.SaveOnly = 1;
    return letter;
}

TEST(RecoveryFile, RoundTripsEntriesAndLetters) {
    TempDir dir;
    for (const TRecovery& content : {SampleEntry(), SampleLetter(), TRecovery()}) {
        const std::string path = NewRecoveryPath(dir.Path);
        SaveRecovery(path, content);
        EXPECT_TRUE(content == LoadRecovery(path));
        struct stat st {};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u);
    }
}

TEST(RecoveryFile, StartsWithTheCommonHeaderAndItsOwnKind) {
    TempDir dir;
    const std::string path = dir.File("recovery-1.bin");
    TRecovery letter;
    letter.Kind = TRecovery::rkLetter;
    letter.To = "b";
    SaveRecovery(path, letter);
    const std::string expected = Str("Vorlinex") + Le(33) + Str("QuorvelRecovery") + Le(2) + Str("") + Str("") +
                                 Str("b") + Le(-1) + Time(0) + Byte(0);
    EXPECT_EQ(expected, ReadAll(path));
}

TEST(RecoveryFile, DamagedFilesRaiseTheReadError) {
    TempDir dir;
    const std::string good = dir.File("good.bin");
    SaveRecovery(good, SampleEntry());
    const std::string bytes = ReadAll(good);
    const std::string header = Str("Vorlinex") + Le(33);
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", bytes.substr(0, bytes.size() - 1)},
        {"trailing byte", bytes + "x"},
        {"another record file", header + Str("anna") + Le(0)},
        {"unknown kind", header + Str("QuorvelRecovery") + Le(9) + Str("") + Str("")},
        {"huge string", header + Str("QuorvelRecovery") + Le(1) + Le(0x7fffffff)},
        {"flag out of range", bytes.substr(0, bytes.size() - 1) + Byte(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("case.bin");
        WriteAll(path, c.Bytes);
        EXPECT_THROW(LoadRecovery(path), Exception);
    }
    EXPECT_THROW(LoadRecovery(dir.File("missing.bin")), Exception);
}

TEST(RecoveryFile, ScanReadsGoodFilesAndSetsDamagedOnesAsideOnce) {
    TempDir dir;
    const std::string first = dir.File("recovery-1-1.bin");
    SaveRecovery(first, SampleEntry());
    const std::string second = dir.File("recovery-1-2.bin");
    SaveRecovery(second, SampleLetter());
    const std::string broken = dir.File("recovery-9-9.bin");
    WriteAll(broken, "Vorlinex");
    WriteAll(dir.File("user.bin"), "not ours");
    WriteAll(dir.File("recovery-x.txt"), "not ours");
    ASSERT_EQ(0, ::symlink(first.c_str(), dir.File("recovery-link.bin").c_str()));

    const TRecoveryScan scan = FindRecoveries(dir.Path);
    ASSERT_EQ(2u, scan.Found.size());
    std::vector<std::string> paths{scan.Found[0].Path, scan.Found[1].Path};
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), first));
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), second));
    ASSERT_EQ(std::vector<std::string>{broken}, scan.Damaged);
    EXPECT_FALSE(Exists(broken));
    EXPECT_TRUE(Exists(broken + ".damaged"));

    // Reported once: the next scan no longer sees it.
    EXPECT_TRUE(FindRecoveries(dir.Path).Damaged.empty());
    EXPECT_TRUE(FindRecoveries(dir.File("no-such-folder")).Found.empty());
}

TEST(RecoveryFile, DamagedFileWhoseAsideNameIsTakenGetsANewOneAndIsReportedOnce) {
    struct Case {
        const char* What;
        std::function<void(const std::string& taken)> Take;
    };
    const Case cases[] = {
        {"an earlier damaged file", [](const std::string& taken) { WriteAll(taken, "earlier"); }},
        {"a folder", [](const std::string& taken) { ASSERT_EQ(0, ::mkdir(taken.c_str(), 0700)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const std::string broken = dir.File("recovery-9-9.bin");
        WriteAll(broken, "Vorlinex");
        c.Take(broken + ".damaged");

        EXPECT_EQ(std::vector<std::string>{broken}, FindRecoveries(dir.Path).Damaged);
        EXPECT_FALSE(Exists(broken));
        EXPECT_EQ("Vorlinex", ReadAll(broken + ".2.damaged"));
        if (std::string(c.What) == "an earlier damaged file") {
            EXPECT_EQ("earlier", ReadAll(broken + ".damaged"));
        }
        EXPECT_TRUE(FindRecoveries(dir.Path).Damaged.empty());

        RemoveRecoveryFiles(dir.Path);
        EXPECT_FALSE(Exists(broken + ".2.damaged"));
    }
}

TEST(RecoveryFile, RemovingForADeletedUserTakesOnlyRecoveryFiles) {
    TempDir dir;
    SaveRecovery(dir.File("recovery-1-1.bin"), SampleEntry());
    WriteAll(dir.File("recovery-2-2.bin.damaged"), "x");
    WriteAll(dir.File("user.bin"), "keep");
    WriteAll(dir.Path + "/../quorvel-recovery-outside.bin", "keep");
    const std::string outside = dir.Path + "/../quorvel-recovery-outside.bin";
    ASSERT_EQ(0, ::symlink(outside.c_str(), dir.File("recovery-link.bin").c_str()));
    RemoveRecoveryFiles(dir.Path);
    EXPECT_FALSE(Exists(dir.File("recovery-1-1.bin")));
    EXPECT_FALSE(Exists(dir.File("recovery-2-2.bin.damaged")));
    EXPECT_TRUE(Exists(dir.File("user.bin")));
    EXPECT_TRUE(Exists(outside));
    ::unlink(outside.c_str());
}

TEST(RecoveryFile, NewPathsAreDistinctAndUnused) {
    TempDir dir;
    const std::string a = NewRecoveryPath(dir.Path);
    WriteAll(a, "taken");
    const std::string b = NewRecoveryPath(dir.Path);
    EXPECT_NE(a, b);
    EXPECT_FALSE(Exists(b));
    const std::string name = b.substr(dir.Path.size() + 1);
    EXPECT_TRUE(IsRecoveryFileName(name)) << name;
    EXPECT_FALSE(IsRecoveryFileName("recovery-.bin"));
    EXPECT_FALSE(IsRecoveryFileName("recovery-1.bin.damaged"));
}

} // namespace
