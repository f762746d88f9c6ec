#include "core/workers/sendmarks.h"

#include "core/error.h"
#include "core/text/cp1251.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SendMarksTest : public ::testing::Test {
protected:
    TempDir Dir;
    std::string Path = Dir.File("sending.bin");
    const std::string Header = Str("Vorlinex") + Le(33) + Str("QuorvelSending");
};

TEST_F(SendMarksTest, MarksOfBothKindsComeBackFromTheFile) {
    const TSendMark entry = TSendMark::Entry(7);
    const TSendMark letter = TSendMark::Letter(38000.25, "bob", Cp("Тема"), "text\r\n");
    {
        TSendMarks marks(Path);
        marks.Add(entry);
        marks.Add(letter);
        marks.Add(entry); // once
        marks.Save();
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(Path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u) << "an own file is the user's alone";

    TSendMarks read(Path);
    read.Load();
    EXPECT_EQ(2, read.Count());
    EXPECT_TRUE(read.Has(entry));
    EXPECT_TRUE(read.Has(letter));
    // A letter is known again only with the same time, recipient, subject and text.
    EXPECT_FALSE(read.Has(TSendMark::Entry(8)));
    EXPECT_FALSE(read.Has(TSendMark::Letter(38000.25, "bob", Cp("Тема"), "text")));
    EXPECT_FALSE(read.Has(TSendMark::Letter(38000.25, "eve", Cp("Тема"), "text\r\n")));
    EXPECT_FALSE(read.Has(TSendMark::Letter(38000.5, "bob", Cp("Тема"), "text\r\n")));
}

TEST_F(SendMarksTest, MissingFileMeansNoMarks) {
    TSendMarks marks(Path);
    marks.Load();
    EXPECT_TRUE(marks.Empty());
}

// A damaged file is set aside whole with a clear error; the next save starts afresh.
TEST_F(SendMarksTest, DamagedFileIsSetAsideAndSaid) {
    const struct {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"another record file", Str("Vorlinex") + Le(33) + Str("anna") + Le(0)},
        {"cut inside a mark", Header + Le(2) + Le(1) + Le(5) + Le(2)},
        {"unknown kind", Header + Le(1) + Le(9) + Le(5)},
        {"negative count", Header + Le(-1)},
        {"bytes after the marks", Header + Le(1) + Le(1) + Le(5) + "x"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ::unlink((Path + ".damaged").c_str());
        WriteAll(Path, c.Bytes);
        TSendMarks marks(Path);
        try {
            marks.Load();
            ADD_FAILURE() << "a damaged file was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(DamagedMarksText(), e.what());
        }
        EXPECT_TRUE(marks.Empty());
        EXPECT_EQ(c.Bytes, ReadAll(Path + ".damaged")) << "the damaged file is kept as it was";
        EXPECT_NE(0, ::access(Path.c_str(), F_OK));
        marks.Add(TSendMark::Entry(3));
        marks.Save();
        TSendMarks again(Path);
        again.Load();
        EXPECT_TRUE(again.Has(TSendMark::Entry(3)));
    }
}

TEST_F(SendMarksTest, SymlinkIsNoMarksFile) {
    WriteAll(Dir.File("elsewhere"), "secret");
    ASSERT_EQ(0, ::symlink(Dir.File("elsewhere").c_str(), Path.c_str()));
    TSendMarks marks(Path);
    EXPECT_THROW(marks.Load(), Exception);
    EXPECT_EQ("secret", ReadAll(Dir.File("elsewhere")));
}

TEST_F(SendMarksTest, PruneDropsOnlyAbsentItemsOfItsKind) {
    TSendMarks marks(Path);
    marks.Add(TSendMark::Entry(1));
    marks.Add(TSendMark::Entry(2));
    const TSendMark letter = TSendMark::Letter(1.0, "bob", "t", "x");
    marks.Add(letter);
    marks.Prune(TSendMark::smEntry, [](const TSendMark& mark) { return mark.PostId == 2; });
    EXPECT_FALSE(marks.Has(TSendMark::Entry(1)));
    EXPECT_TRUE(marks.Has(TSendMark::Entry(2)));
    EXPECT_TRUE(marks.Has(letter));
}

// Snapshots taken in order on the main thread may be written in any order: the
// file ends with the newest.
TEST_F(SendMarksTest, NewerSnapshotWinsWhateverTheWritingOrder) {
    TSendMarks marks(Path);
    marks.Add(TSendMark::Entry(1));
    const TSendMarksSnapshot older = marks.TakeSnapshot();
    marks.Remove(TSendMark::Entry(1));
    marks.Add(TSendMark::Entry(2));
    const TSendMarksSnapshot newer = marks.TakeSnapshot();
    newer.Write();
    older.Write();
    TSendMarks read(Path);
    read.Load();
    EXPECT_FALSE(read.Has(TSendMark::Entry(1)));
    EXPECT_TRUE(read.Has(TSendMark::Entry(2)));
}

} // namespace
