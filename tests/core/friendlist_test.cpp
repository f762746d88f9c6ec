/*
 * Tests TFriendList's stored block, which is a 32-bit count followed, for each friend, by the
 * name's length, the name bytes and the Id, Posts and NewPosts values. LoadFrom replaces the whole
 * list and reads a count of zero or less as an empty list. On a read error it keeps the friends
 * already read in full and passes the error on. HasNew, SortByNew and Clear are checked on lists
 * built with AddCopy, and Names gives the order for comparison.
 */
#include "core/error.h"
#include "core/friends/friendlist.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected bytes apart from SaveTo, so the saved file can be compared byte for byte.
std::string Block(const std::vector<TFriend>& friends) {
    std::string bytes = Le(static_cast<std::int32_t>(friends.size()));
    for (const auto& f : friends)
        bytes += Le(static_cast<std::int32_t>(f.Name.size())) + f.Name + Le(f.Id) + Le(f.Posts) + Le(f.NewPosts);
    return bytes;
}

TFriendList ListOf(const std::vector<TFriend>& friends) {
    TFriendList list;
    for (const auto& f : friends)
        list.AddCopy(f);
    return list;
}

std::vector<std::string> Names(const TFriendList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list[i].Name);
    return names;
}

// A non-ASCII name, an empty name and extreme counter values, so lengths and signs must survive
// the round trip.
const std::vector<TFriend> kFriends = {
    {Cp("Ёжик"), 17, 250, 3},
    {"", 0, 0, 0},
    {"bob", -1, INT32_MAX, INT32_MIN},
};

TEST(FriendList, SavesTheBlockAndLoadsItBack) {
    TempDir dir;
    const std::string path = dir.File("friends.bin");
    {
        RecordWriter file(path, WriteErrorText());
        ListOf(kFriends).SaveTo(file);
        file.Commit();
    }
    EXPECT_EQ(Block(kFriends), ReadAll(path));

    // Starts with one entry, so the load must replace the list rather than add to it.
    TFriendList back = ListOf({{"stale", 1, 2, 3}});
    RecordReader file(path);
    back.LoadFrom(file);
    ASSERT_EQ(3, back.Count());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kFriends[i].Name, back[i].Name);
        EXPECT_EQ(kFriends[i].Id, back[i].Id);
        EXPECT_EQ(kFriends[i].Posts, back[i].Posts);
        EXPECT_EQ(kFriends[i].NewPosts, back[i].NewPosts);
    }
    // The reader must stop exactly at the block's end.
    EXPECT_EQ(0u, file.Remaining());
}

TEST(FriendList, NonPositiveCountGivesEmptyList) {
    TempDir dir;
    const std::string path = dir.File("friends.bin");
    // A full block stays after the count, so reading past it would show in Remaining: only the 4
    // count bytes may be consumed.
    for (std::int32_t count : {0, -5}) {
        WriteAll(path, Le(count) + Block(kFriends));
        TFriendList list = ListOf(kFriends);
        RecordReader file(path);
        list.LoadFrom(file);
        EXPECT_EQ(0, list.Count());
        EXPECT_EQ(ReadAll(path).size() - 4, file.Remaining()) << "read past the count";
    }
}

TEST(FriendList, ReadErrorKeepsTheFriendsReadBefore) {
    TempDir dir;
    const std::string path = dir.File("friends.bin");
    // Three announced, two whole and the third cut inside its counters.
    const std::string whole = Block(kFriends);
    WriteAll(path, whole.substr(0, whole.size() - 6));
    TFriendList list;
    RecordReader file(path);
    try {
        list.LoadFrom(file);
        FAIL() << "no read error";
    } catch (const Exception& e) {
        EXPECT_EQ(ReadErrorText(), e.what());
    }
    EXPECT_EQ((std::vector<std::string>{kFriends[0].Name, kFriends[1].Name}), Names(list));
}

TEST(FriendList, HasNewWhenAnyCounterIsNotZero) {
    EXPECT_FALSE(TFriendList().HasNew());
    EXPECT_FALSE(ListOf({{"a", 1, 5, 0}, {"b", 2, 7, 0}}).HasNew());
    EXPECT_TRUE(ListOf({{"a", 1, 5, 0}, {"b", 2, 7, 1}}).HasNew());
    // A negative NewPosts is not zero, so it counts as new.
    EXPECT_TRUE(ListOf({{"a", 1, 5, -1}}).HasNew());
}

// A stable sort by NewPosts, largest first: d (9) leads, b and e (4) keep their order, then a, c
// and f (0).
TEST(FriendList, SortByNewPutsMoreNewFirstAndKeepsOrderOfEquals) {
    TFriendList list =
        ListOf({{"a", 1, 0, 0}, {"b", 2, 0, 4}, {"c", 3, 0, 0}, {"d", 4, 0, 9}, {"e", 5, 0, 4}, {"f", 6, 0, 0}});
    list.SortByNew();
    EXPECT_EQ((std::vector<std::string>{"d", "b", "e", "a", "c", "f"}), Names(list));
}

TEST(FriendList, ClearEmpties) {
    TFriendList list = ListOf(kFriends);
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_FALSE(list.HasNew());
}

} // namespace
