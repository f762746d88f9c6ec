/*
 * Exercises the comment list: Add stores copies in arrival order and refuses a comment it already
 * holds, and a Rewind/Current/Advance cursor walks the stored comments. ForgetNew marks the point
 * after which successful Adds count as new. A list built with a path also loads and saves a record
 * file. Load must reject a damaged file as a whole, and a snapshot taken with TakeSnapshot and
 * written later must not replace a newer Save. Expected file bytes are assembled with the Header,
 * Str and Le helpers rather than spelled out literally.
 */
#include "core/news/commentlist.h"

#include "core/error.h"
#include "core/storage/recordfile.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Builds a comment whose fields, except the date, carry the id, so tests can tell comments apart
// by any of those fields.
TComment Comment(const std::string& id) {
    TComment c;
    c.PostText = "post " + id;
    c.CommentText = "comment " + id;
    c.Url = "http://host/c/" + id;
    c.CommentDate = "01.02.2004";
    c.CommentTime = "10:" + id;
    c.UserName = "user" + id;
    return c;
}

// Collects user names in cursor order, each followed by ';'. Rewind comes first so earlier cursor
// moves don't matter, and the loop stops when Current yields null, so an empty list gives an empty
// string.
std::string Walk(TCommentList& list) {
    std::string seen;
    list.Rewind();
    while (const TComment* c = list.Current()) {
        seen += c->UserName + ";";
        list.Advance();
    }
    return seen;
}

TEST(CommentList, KeepsCopiesInReplyOrder) {
    TCommentList list;
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ("", Walk(list));

    TComment c = Comment("1");
    list.Add(c);
    // Changing the local after Add must not reach the stored comment: the walk below still sees
    // user1.
    c.UserName = "changed after Add";
    list.Add(Comment("2"));
    list.Add(Comment("3"));
    EXPECT_EQ(3, list.GetCount());
    EXPECT_EQ("user1;user2;user3;", Walk(list));

    const auto all = list.Snapshot();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("post 2", all[1].PostText);
    EXPECT_EQ("comment 2", all[1].CommentText);
    EXPECT_EQ("http://host/c/2", all[1].Url);
    EXPECT_EQ("01.02.2004", all[1].CommentDate);
    EXPECT_EQ("10:2", all[1].CommentTime);
    EXPECT_EQ("user3", list.Item(2).UserName);
}

TEST(CommentList, ClearEmptiesAndTheListFillsAgain) {
    TCommentList list;
    list.Add(Comment("1"));
    list.Add(Comment("2"));
    // The cursor is moved onto the second comment before Clear, so the test also shows that Clear
    // drops the cursor position.
    list.Rewind();
    list.Advance();
    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(nullptr, list.Current());
    list.Add(Comment("3"));
    EXPECT_EQ("user3;", Walk(list));
}

TEST(CommentList, AdvancePastTheEndStaysAtTheEnd) {
    TCommentList list;
    list.Add(Comment("1"));
    list.Rewind();
    // The first Advance leaves the only comment. The second must not move any further, so the
    // comment added next becomes Current.
    list.Advance();
    list.Advance();
    EXPECT_EQ(nullptr, list.Current());
    list.Add(Comment("2"));
    ASSERT_NE(nullptr, list.Current());
    EXPECT_EQ("user2", list.Current()->UserName);
}

// Starts from Comment("1"), so the date, time and post excerpt stay fixed and only the address,
// author and text vary.
TComment Full(const std::string& url, const std::string& user, const std::string& text) {
    TComment c = Comment("1");
    c.Url = url;
    c.UserName = user;
    c.CommentText = text;
    return c;
}

std::string Users(const std::vector<TComment>& comments) {
    std::string seen;
    for (const TComment& c : comments)
        seen += c.UserName + ";";
    return seen;
}

// Field-by-field equality where order matters; a size mismatch fails at once.
bool SameComments(const std::vector<TComment>& a, const std::vector<TComment>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].PostText != b[i].PostText || a[i].CommentText != b[i].CommentText || a[i].Url != b[i].Url ||
            a[i].CommentDate != b[i].CommentDate || a[i].CommentTime != b[i].CommentTime ||
            a[i].UserName != b[i].UserName)
            return false;
    return true;
}

// The service may report a comment again; one with an address is known by it
// with its date, time and author, one without by all it says.
TEST(CommentList, TheSameCommentIsKeptOnce) {
    struct Case {
        const char* Name;
        TComment Second;
        bool Kept;
    };
    // The two addresses differ only after '#', so otherUrl shows that this part of the address
    // counts.
    const TComment first = Full("http://h/e=1#c7", "vera", "text");
    TComment otherText = first;
    otherText.CommentText = "edited";
    otherText.PostText = "other excerpt";
    TComment otherTime = first;
    otherTime.CommentTime = "11:00";
    TComment otherUrl = first;
    otherUrl.Url = "http://h/e=1#c8";
    const std::vector<Case> cases = {
        {"same address, date, time and author", first, false},
        {"same address, another text", otherText, false},
        {"same address, another time", otherTime, true},
        {"another address", otherUrl, true},
    };
    // Each case uses a fresh list, so an earlier Add can't make a later one a duplicate. The first
    // comment's text must survive, showing that a refused duplicate does not replace the stored
    // comment.
    for (const Case& c : cases) {
        TCommentList list;
        EXPECT_TRUE(list.Add(first));
        EXPECT_EQ(list.Add(c.Second), c.Kept) << c.Name;
        EXPECT_EQ(list.GetCount(), c.Kept ? 2 : 1) << c.Name;
        EXPECT_EQ(list.Item(0).CommentText, "text") << c.Name;
    }

    // Without an address only a comment equal in every field is the same one.
    TCommentList list;
    const TComment bare = Full("", "vera", "one");
    EXPECT_TRUE(list.Add(bare));
    EXPECT_FALSE(list.Add(bare));
    EXPECT_TRUE(list.Add(Full("", "vera", "two")));
    TComment otherPost = bare;
    otherPost.PostText = "another entry";
    EXPECT_TRUE(list.Add(otherPost));
    // Fields never run into each other: "a" + "b:" is not "a:" + "b".
    EXPECT_TRUE(list.Add(Full("", "a", "b:")));
    EXPECT_TRUE(list.Add(Full("", "a:", "b")));
    EXPECT_EQ(list.GetCount(), 5);

    // After "Очистить" a comment is new again.
    list.Clear();
    EXPECT_TRUE(list.Add(bare));
}

TEST(CommentList, NewCommentsAreThoseAddedSinceTheCheckBegan) {
    TCommentList list;
    list.Add(Comment("1"));
    list.Add(Comment("2"));
    // Both stored comments become old here; only later successful Adds count as new.
    list.ForgetNew();
    EXPECT_EQ(list.NewCount(), 0);
    EXPECT_TRUE(list.NewComments().empty());

    list.Add(Comment("2")); // kept already: no news
    list.Add(Comment("3"));
    EXPECT_EQ(list.NewCount(), 1);
    EXPECT_EQ(Users(list.NewComments()), "user3;");
    EXPECT_EQ(list.GetCount(), 3);
    // Clear resets the new count as well as the comments.
    list.Clear();
    EXPECT_EQ(list.NewCount(), 0);
}

class CommentFileTest : public ::testing::Test {
protected:
    TempDir Dir;
    // Each test gets its own temporary directory, so no test sees another test's file.
    std::string Path = Dir.File("comments.bin");
};

TEST_F(CommentFileTest, RoundTripKeepsEveryByteAndTheOrder) {
    TCommentList list(Path);
    list.Load(); // no file yet: an empty list
    EXPECT_EQ(list.GetCount(), 0);
    TComment odd = Comment("2");
    // The text holds a NUL, CR LF and bytes above 0x7F, and the excerpt runs past 300 bytes, so
    // the round trip must keep exact bytes and lengths. The empty Url makes this comment known by
    // all its fields.
    odd.CommentText = std::string("zero") + '\0' + "inside\r\nand \xCF\xF0\xE8\xE2\xE5\xF2";
    odd.PostText = std::string(300, 'x') + "...";
    odd.Url.clear();
    list.Add(Comment("1"));
    list.Add(odd);
    list.Add(Comment("3"));
    list.Save();

    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    // The saved file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TCommentList again(Path);
    again.Load();
    EXPECT_TRUE(SameComments(again.Snapshot(), list.Snapshot()));
    EXPECT_EQ(again.NewCount(), 0); // kept, not news
    EXPECT_FALSE(again.Add(odd));   // and known again

    // The format, byte for byte: the common header, the file's own magic, the count.
    const std::string bytes = ReadAll(Path);
    const std::string head = Header() + Str("QuorvelComments") + Le(3);
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(bytes.substr(0, head.size()), head);

    // Saving an empty list still writes the header, the magic and a zero count.
    list.Clear();
    list.Save();
    EXPECT_EQ(ReadAll(Path), Header() + Str("QuorvelComments") + Le(0));
}

// A damaged file is refused whole: the list keeps what it held and the file is not touched.
TEST_F(CommentFileTest, DamagedFileRaisesTheReadErrorAndChangesNothing) {
    // One well-formed comment: six strings in the order post, text, address, date, time, author.
    const std::string one = Str("post") + Str("text") + Str("http://h/1") + Str("01.02.2004") + Str("10:00") + Str("u");
    const std::string own = Header() + Str("QuorvelComments");
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // The cases are a short read, a count above or far above the stored comments, a negative
    // count, trailing bytes, a wrong common header, a wrong magic and an empty file. Each must end
    // in the same read error.
    const std::vector<Case> cases = {
        {"cut inside a comment", own + Le(1) + one.substr(0, one.size() - 3)},
        {"count above the comments there", own + Le(2) + one},
        {"count no file could hold", own + Le(2000000000) + one},
        {"negative count", own + Le(-1)},
        {"bytes after the last comment", own + Le(1) + one + "x"},
        {"another record file", Header() + Le(5)},
        {"another magic", Str("Vorlinexx") + Le(33) + Str("QuorvelComments") + Le(0)},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        WriteAll(Path, c.Bytes);
        TCommentList list(Path);
        // The list holds user9 before Load, so a refused load can be seen to leave it unchanged.
        list.Add(Comment("9"));
        try {
            list.Load();
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), ReadErrorText()) << c.Name;
        }
        EXPECT_EQ(Users(list.Snapshot()), "user9;") << c.Name;
        // The damaged bytes must stay as they were: Load neither rewrites nor removes the file.
        EXPECT_EQ(ReadAll(Path), c.Bytes) << c.Name;
    }
    // The same record with a matching count loads, so each case above fails only for its own
    // defect.
    WriteAll(Path, Header() + Str("QuorvelComments") + Le(1) + one);
    TCommentList list(Path);
    list.Load();
    EXPECT_EQ(Users(list.Snapshot()), "u;");
}

// The check writes its copy on the worker; "Очистить" on the main thread may save
// in between. The later state wins, whichever write ends last.
TEST_F(CommentFileTest, AnOlderSnapshotNeverReplacesANewerSave) {
    TCommentList list(Path);
    list.Add(Comment("1"));
    // The snapshot holds comment 1 but is written only after the cleared list is saved, and the
    // later Save must still win.
    const TCommentsSnapshot checked = list.TakeSnapshot();
    list.Clear();
    list.Save();
    checked.Write();
    TCommentList again(Path);
    again.Load();
    EXPECT_EQ(again.GetCount(), 0);
}

} // namespace
