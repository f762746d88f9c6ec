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
        {"accepted letter cut before its count",
         Header + Le(1) + Le(4) + Time(1.0) + Str("bob") + Str("t") + Le(1) + Le(2)},
        {"accepted letter with a negative count",
         Header + Le(1) + Le(4) + Time(1.0) + Str("bob") + Str("t") + Le(1) + Le(2) + Le(-1)},
        {"unknown accepted kind", Header + Le(1) + Le(5) + Le(5)},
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

// A file of the layout written before accepted marks existed loads as it is,
// its marks on their way.
TEST_F(SendMarksTest, FileWithoutAcceptedMarksLoads) {
    const TSendMark letter = TSendMark::Letter(38000.25, "bob", "t", "x");
    WriteAll(Path, Header + Le(2) + Le(1) + Le(7) + Le(2) + Time(38000.25) + Str("bob") + Str("t") +
                       Le(static_cast<std::int32_t>(letter.TextHash)) +
                       Le(static_cast<std::int32_t>(letter.TextHash >> 32)));
    TSendMarks marks(Path);
    marks.Load();
    EXPECT_EQ(2, marks.Count());
    EXPECT_TRUE(marks.Has(TSendMark::Entry(7)));
    EXPECT_TRUE(marks.Has(letter));
    EXPECT_TRUE(marks.AcceptedMarks().empty());
}

// An accepted mark keeps its state through the file, is no item on its way
// (never asked about), and goes only with the save that covers it.
TEST_F(SendMarksTest, AcceptedMarksKeepTheirStateAndGoOnlyWhenCovered) {
    const TSendMark letter = TSendMark::Letter(1.0, "bob", "t", "x");
    {
        TSendMarks marks(Path);
        marks.Add(TSendMark::Entry(1));
        marks.Accept(TSendMark::Entry(1));
        marks.Add(letter);
        marks.Accept(letter, 1);
        marks.Add(letter); // its twin, on its way
        marks.Add(TSendMark::Entry(2));
        marks.Save();
    }
    TSendMarks marks(Path);
    marks.Load();
    EXPECT_EQ(4, marks.Count());
    EXPECT_FALSE(marks.Has(TSendMark::Entry(1)));
    EXPECT_TRUE(marks.Has(TSendMark::Entry(2)));
    EXPECT_TRUE(marks.Has(letter));
    EXPECT_TRUE(marks.HasAccepted(TSendMark::smLetter));
    const std::vector<TSendMark> covered = marks.AcceptedMarks();
    ASSERT_EQ(2u, covered.size());
    EXPECT_EQ(1, covered[1].Left);

    // The twin accepted too: one accepted mark, with the newer count.
    marks.Accept(letter, 0);
    EXPECT_FALSE(marks.Has(letter));
    ASSERT_EQ(2u, marks.AcceptedMarks().size());
    EXPECT_EQ(0, marks.AcceptedMarks()[1].Left);
    // The items are gone from memory: pruning keeps what the store on disk may hold.
    marks.Prune(TSendMark::smEntry, [](const TSendMark&) { return false; });
    marks.Prune(TSendMark::smLetter, [](const TSendMark&) { return false; });
    EXPECT_EQ(2, marks.Count());
    // A save taken before the twin's acceptance covers only the first entry.
    marks.RemoveAccepted(covered);
    ASSERT_EQ(1, marks.Count());
    EXPECT_TRUE(marks.Items()[0] == letter);
    EXPECT_EQ(0, marks.Items()[0].Left);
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
