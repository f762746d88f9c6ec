/*
 * Tests for the entry store kept in a user's user.bin, checking TPostList against file bytes built
 * by hand with Bytes. Each fixture test works in its own temporary folder, and tests that need the
 * program folder set up a TempXdg of their own. The cases cover where the file lives, how ids are
 * handed out, the exact record layout and flag encoding, recovery from a foreign or cut file,
 * saves that fail, slice-by-slice snapshots and the attachment size limit.
 */
#include "core/entries/post.h"

#include "core/error.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "support/diskfull.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// File bytes by hand, with the entry records of user.bin.
struct Bytes : RecordBytes<Bytes> {
    // One entry record; flags are given as the int32 values to store.
    Bytes& Record(std::int32_t id, double time, const std::string& title, const std::string& text, std::int32_t priv,
                  std::int32_t notSend, std::int32_t attach, const std::string& attachName, const std::string& music,
                  std::int32_t noComments) {
        // The chained calls append fields in file order: id, time, title, text, private, not-send,
        // attach, then attachment name, music and no-comments. Changing this order changes every
        // expected byte string below.
        Int(id).Time(time).Str(title).Str(text).Int(priv).Int(notSend).Int(attach);
        return Str(attachName).Str(music).Int(noComments);
    }
};

// Runs a shell pipeline and parses its number, so hidden entries count too because of -A. If popen
// fails or nothing is read, out stays empty and atoi gives 0.
int FilesIn(const std::string& folder) {
    std::string out;
    FILE* p = ::popen(("ls -A '" + folder + "' | wc -l").c_str(), "r");
    char buf[32] = {};
    if (p && std::fgets(buf, sizeof buf, p))
        out = buf;
    if (p)
        ::pclose(p);
    return std::atoi(out.c_str());
}

class PostListTest : public ::testing::Test {
protected:
    // Dir must stay declared before Path, because members are initialized in declaration order and
    // Path's initializer calls Dir.File.
    TempDir Dir;
    std::string Path = Dir.File("user.bin");

    // Only title and text are set; every other field keeps the TPost default.
    TPost Entry(const std::string& title) {
        TPost entry;
        entry.Title = title;
        entry.Text = "text of " + title;
        return entry;
    }
};

TEST_F(PostListTest, LivesInTheUsersFolderWhichSaveCreates) {
    TempXdg xdg;
    {
        // A list built from a login alone takes its file name from ProgramFolder() and starts
        // empty, with no id used and neither busy nor editing. The fresh list below loading one
        // entry shows that Save created the user folder.
        TPostList list("anna");
        EXPECT_EQ(ProgramFolder() + "/anna/user.bin", list.FileName);
        EXPECT_EQ(0, list.Count());
        EXPECT_EQ(0, list.LastId);
        EXPECT_FALSE(list.Busy);
        EXPECT_FALSE(list.Editing);
        list.Add(Entry("a"));
        list.Save();
    }
    TPostList list("anna");
    list.Load();
    EXPECT_EQ(1, list.Count());
}

// A login that would lead outside its own folder neither reads nor writes there.
TEST_F(PostListTest, LoginOutsideItsFolderReadsAndWritesNothing) {
    TempXdg xdg;
    // This planted file sits where the logins "", "." and "a/.." would lead, so a Load that read
    // it would show its one record.
    const std::string outside = ProgramFolder() + "/user.bin";
    WriteAll(outside, Bytes().Header().Int(1).Record(3, 1, "t", "x", 0, 0, 0, "", "", 0).Data);
    for (const std::string login : {"..", "a/..", "", "."}) {
        SCOPED_TRACE(login);
        TPostList list(login);
        list.Load();
        EXPECT_EQ(0, list.Count());
        list.Add(Entry("a"));
        EXPECT_THROW(list.Save(), Exception);
    }
    // A count of one means only the planted file exists, so no rejected Save left a folder or temp
    // file behind.
    EXPECT_EQ(1, FilesIn(ProgramFolder()));
}

// A missing file is not an error: Load gives an empty list and ids start at 1.
TEST_F(PostListTest, MissingFileGivesEmptyStoreAndIdsFromOne) {
    TPostList list("anna", Path);
    list.Load();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(0, list.LastId);
    EXPECT_EQ(1, list.Add(Entry("a"))->Id);
    EXPECT_EQ(2, list.Add(Entry("b"))->Id);
}

TEST_F(PostListTest, NextIdFollowsTheHighestStoredOneWhateverTheVersion) {
    Bytes file;
    // Header(7) stores a version other than the default. LastId is still the highest id read, 9,
    // so Add gives 10, and the new entry goes after the loaded ones in file order.
    file.Header(7).Int(3);
    for (int id : {4, 7, 9})
        file.Record(id, 1.5, "t", "x", 0, 0, 0, "", "", 0);
    WriteAll(Path, file.Data);

    TPostList list("anna", Path);
    list.Load();
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(9, list.LastId);
    auto added = list.Add(Entry("new"));
    EXPECT_EQ(10, added->Id);
    EXPECT_EQ(4, list.begin()->Id);
    EXPECT_EQ(10, std::prev(list.end())->Id);
}

TEST_F(PostListTest, IdsOutOfOrderInTheFileNeverGiveADuplicate) {
    Bytes file;
    file.Header().Int(2);
    // Records come as 9 then 4. The next id follows the maximum (9 gives 10), not the last record
    // read, which would give 5.
    file.Record(9, 1, "t", "x", 0, 0, 0, "", "", 0).Record(4, 1, "t", "x", 0, 0, 0, "", "", 0);
    WriteAll(Path, file.Data);
    TPostList list("anna", Path);
    list.Load();
    EXPECT_EQ(10, list.Add(Entry("n"))->Id);
}

TEST_F(PostListTest, EmptiedStoreStartsIdsAgainAtOne) {
    {
        TPostList list("anna", Path);
        list.Load();
        // Erasing the only entry and saving leaves a file with no records, so on reload LastId is
        // 0 and numbering restarts.
        list.Erase(list.Add(Entry("a")));
        list.Save();
    }
    TPostList list("anna", Path);
    list.Load();
    EXPECT_EQ(0, list.LastId);
    EXPECT_EQ(1, list.Add(Entry("b"))->Id);
}

TEST_F(PostListTest, AnyNonzeroFlagReadsTrueAndIsWrittenBackAsOne) {
    const double time = 38053.37847222222;
    // The stored flags 2, -1 and 0x100 all read as true. Save writes each of them back as 1, while
    // time and strings come back byte for byte.
    WriteAll(Path, Bytes().Header().Int(1).Record(1, time, "T", "X", 2, -1, 0x100, "/p", "m", 0).Data);
    TPostList list("anna", Path);
    list.Load();
    const TPost& e = *list.begin();
    EXPECT_TRUE(e.Private);
    EXPECT_TRUE(e.NotSend);
    EXPECT_TRUE(e.AttachFile);
    EXPECT_FALSE(e.NoComments);
    EXPECT_FALSE(e.Sending);

    list.Save();
    EXPECT_EQ(Bytes().Header().Int(1).Record(1, time, "T", "X", 1, 1, 1, "/p", "m", 0).Data, ReadAll(Path));
}

TEST_F(PostListTest, SaveWritesTheExactLayout) {
    TPostList list("anna", Path);
    TPost e;
    e.Title = "Title";
    e.Text = "Line\r\n[B]bold[/B]";
    e.Time = 40000.25;
    e.NoComments = true;
    e.AttachName = "/home/a.gif"; // kept although AttachFile is off
    e.Sending = true;             // never stored
    // Add assigns id 1. The attachment name is stored even with AttachFile off, NoComments is
    // stored as 1, and Sending has no place in the record.
    list.Add(e);
    list.Save();
    EXPECT_EQ(
        Bytes().Header().Int(1).Record(1, 40000.25, "Title", "Line\r\n[B]bold[/B]", 0, 0, 0, "/home/a.gif", "", 1).Data,
        ReadAll(Path));
}

TEST_F(PostListTest, RoundTripKeepsEveryFieldAndTheTimeBitForBit) {
    // The embedded NUL, 0xff and CRLF must survive, so a string's length cannot come from a
    // terminator.
    const std::string withZero("a\0b\xff\r\n", 6);
    // The times include the double just below 45000.5, a negative value and zero. BitsOf compares
    // raw bits, so any rounding on the way would fail.
    const double times[] = {38053.37847222222, std::nextafter(45000.5, 0.0), -1.25, 0.0};
    {
        TPostList list("anna", Path);
        int n = 0;
        for (double t : times) {
            TPost e;
            e.Title = Cp("Заголовок ") + std::to_string(n);
            e.Text = withZero + std::to_string(n);
            // Each n sets a different flag, so two fields swapped in the layout would show up as a
            // mismatch.
            e.Private = n % 2 == 0;
            e.Time = t;
            e.NotSend = n == 1;
            e.AttachFile = n == 2;
            e.AttachName = "/tmp/" + std::to_string(n) + ".gif";
            e.CurrentMusic = Cp("Исполнитель - Песня");
            e.NoComments = n == 3;
            e.Sending = true;
            list.Add(e);
            ++n;
        }
        list.Save();
    }
    TPostList list("anna", Path);
    list.Load();
    ASSERT_EQ(4, list.Count());
    EXPECT_EQ(4, list.LastId);
    int n = 0;
    for (const TPost& e : list) {
        SCOPED_TRACE(n);
        EXPECT_EQ(n + 1, e.Id);
        EXPECT_EQ(Cp("Заголовок ") + std::to_string(n), e.Title);
        EXPECT_EQ(withZero + std::to_string(n), e.Text);
        EXPECT_EQ(n % 2 == 0, e.Private);
        EXPECT_EQ(BitsOf(times[n]), BitsOf(e.Time));
        EXPECT_EQ(n == 1, e.NotSend);
        EXPECT_EQ(n == 2, e.AttachFile);
        EXPECT_EQ("/tmp/" + std::to_string(n) + ".gif", e.AttachName);
        EXPECT_EQ(Cp("Исполнитель - Песня"), e.CurrentMusic);
        EXPECT_EQ(n == 3, e.NoComments);
        // Sending was true on every saved entry but reads false, because it is never stored.
        EXPECT_FALSE(e.Sending);
        ++n;
    }
}

TEST_F(PostListTest, OtherMagicGivesEmptyStoreAndNextSaveReplacesTheFile) {
    // Str("vorlinex") stands where the header's magic would be. Load then treats the file as not
    // its own and gives an empty list without throwing.
    WriteAll(Path, Bytes().Str("vorlinex").Int(33).Int(1).Record(5, 1, "t", "x", 0, 0, 0, "", "", 0).Data);
    TPostList list("anna", Path);
    list.Load();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(0, list.LastId);
    list.Add(Entry("a"));
    list.Save();
    list.Load();
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ("a", list.begin()->Title);
}

// Cut a file of three records at every byte: the load raises the read error and
// keeps exactly the records that were complete before the cut.
TEST_F(PostListTest, TruncatedFileRaisesReadErrorAndKeepsWhatWasRead) {
    // boundary[k] is the file size after the header and k records, so boundary[0] is the size of
    // the header alone.
    std::vector<std::size_t> boundary; // file size with k complete records
    Bytes file;
    file.Header().Int(3);
    boundary.push_back(file.Data.size());
    for (int id = 1; id <= 3; ++id) {
        file.Record(id, 100 + id, "title" + std::to_string(id), "text", 1, 0, 1, "/a", "music", 0);
        boundary.push_back(file.Data.size());
    }
    // Every cut is shorter than the whole file, so every load must throw. This includes cut 0: an
    // empty file that exists is a read error, unlike a missing one.
    for (std::size_t cut = 0; cut < file.Data.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteAll(Path, file.Data.substr(0, cut));
        TPostList list("anna", Path);
        try {
            list.Load();
            ADD_FAILURE() << "no read error";
        } catch (const Exception& e) {
            EXPECT_EQ(ReadErrorText(), e.what());
        }
        // The loop counts k with boundary[k] <= cut. A cut exactly at boundary[1] keeps one
        // record, one byte less keeps none, and any cut inside the header keeps none.
        int complete = 0;
        while (complete < 3 && boundary[complete + 1] <= cut)
            ++complete;
        ASSERT_EQ(complete, list.Count());
        int id = 1;
        for (const TPost& e : list)
            EXPECT_EQ(id++, e.Id);
    }
}

TEST_F(PostListTest, FindEraseAndPositionsThatStayValid) {
    TPostList list("anna", Path);
    auto first = list.Add(Entry("one"));
    auto second = list.Add(Entry("two"));
    list.Add(Entry("three"));

    // Find of an unknown id returns end(), and Erase(end()) changes nothing and returns end().
    EXPECT_EQ(list.end(), list.Find(42));
    EXPECT_EQ(list.end(), list.Erase(list.Find(42)));
    EXPECT_EQ(3, list.Count());

    EXPECT_EQ(second, list.Find(2));
    // Erase returns the position after the erased entry; erasing the last one returns end().
    auto next = list.Erase(second);
    ASSERT_NE(list.end(), next);
    EXPECT_EQ(3, next->Id);
    list.Add(Entry("four"));
    // The position taken before the other changes still names the same entry.
    EXPECT_EQ("one", first->Title);
    EXPECT_EQ(1, first->Id);
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(list.end(), list.Find(2));
    EXPECT_EQ(list.end(), list.Erase(list.Find(4))); // the last one
    EXPECT_EQ(2, list.Count());
}

// A snapshot taken a slice at a time writes what Save writes; a list changed
// between slices starts it again, so the file is never a mix of two lists.
TEST_F(PostListTest, SlicedSnapshotWritesTheListAsItIsWhenWhole) {
    TPostList list("anna", Path);
    for (const char* title : {"a", "b", "c", "d", "e"})
        list.Add(Entry(title));
    const struct {
        const char* What;
        std::function<void()> Between; // after the first slice
        std::vector<std::string> Titles;
    } cases[] = {
        {"unchanged", [] {}, {"a", "b", "c", "d", "e"}},
        {"an entry already copied erased", [&] { list.Erase(list.Find(1)); }, {"b", "c", "d", "e"}},
        {"an entry added", [&] { list.Add(Entry("f")); }, {"b", "c", "d", "e", "f"}},
    };
    // All cases share one list, so each starts from what the one before left. That is why the
    // third case expects "b" first and "f" last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TPostSnapshot snapshot;
        // With slice size 2 the first call cannot finish five entries, so it returns false. The
        // loop then calls until true, with ten calls as the bound against an endless loop.
        EXPECT_FALSE(list.TakeSnapshotSlice(snapshot, 2));
        c.Between();
        int calls = 1;
        while (!list.TakeSnapshotSlice(snapshot, 2))
            ASSERT_LT(++calls, 10);
        snapshot.Write();
        TPostList read("anna", Path);
        read.Load();
        std::vector<std::string> titles;
        for (const TPost& entry : read)
            titles.push_back(entry.Title);
        EXPECT_EQ(c.Titles, titles);
        const std::string sliced = ReadAll(Path);
        list.Save();
        // The sliced file must equal Save's output byte for byte, so both paths write one format.
        EXPECT_EQ(ReadAll(Path), sliced);
    }
}

TEST_F(PostListTest, SaveThatCannotCreateTheFileRaisesWriteErrorAndKeepsTheStore) {
    // "file" is a regular file, so the folder file/sub cannot be made. Save throws the write error
    // and the entry stays in memory.
    WriteAll(Dir.File("file"), "a file, not a folder");
    TPostList list("anna", Dir.File("file/sub/user.bin"));
    list.Add(Entry("a"));
    try {
        list.Save();
        FAIL() << "no write error";
    } catch (const Exception& e) {
        EXPECT_EQ(WriteErrorText(), e.what());
    }
    EXPECT_EQ(1, list.Count());
}

// A full disk, simulated with a file size limit in a child process.
TEST_F(PostListTest, FailedSaveLeavesTheOldFileByteIdentical) {
    {
        TPostList list("anna", Path);
        list.Add(Entry("old"));
        list.Save();
    }
    const std::string old = ReadAll(Path);
    TPostList list("anna", Path);
    list.Load();
    TPost big;
    big.Text.assign(200000, 'x');
    list.Add(big);
    // The 200000-byte text cannot fit under the 4096-byte limit. Besides the expected error text,
    // the call takes a condition on the list afterwards, here that both entries are still held.
    ExpectFullDiskSave([&] { list.Save(); }, WriteErrorText(), 4096, [&] { return list.Count() == 2; });
    EXPECT_EQ(old, ReadAll(Path));
    // Only user.bin may remain in the folder, so a failed save must remove its temporary file.
    EXPECT_EQ(1, FilesIn(Dir.Path)) << "temp file left";
}

TEST(CheckAttachment, AcceptsUpTo300000Bytes) {
    TempDir dir;
    WriteAll(dir.File("exact"), std::string(300000, 'a'));
    WriteAll(dir.File("over"), std::string(300001, 'a'));
    WriteAll(dir.File("empty"), "");
    ::mkdir(dir.File("folder").c_str(), 0700);
    const struct {
        std::string Path;
        bool Ok;
    } cases[] = {
        {dir.File("exact"), true}, {dir.File("over"), false},   {dir.File("missing"), false},
        {dir.File("empty"), true}, {dir.File("folder"), false}, {"", false},
    };
    // The limit is inclusive: 300000 bytes and an empty file pass, while 300001 bytes, a missing
    // file, a folder and an empty path fail.
    for (const auto& c : cases)
        EXPECT_EQ(c.Ok, TPostList::CheckAttachment(c.Path)) << c.Path;
}

} // namespace
