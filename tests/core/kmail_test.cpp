/*
 * Tests TKMailBox, its letter folders and its sorted text lists, together with the kmail.bin
 * format they save to. Bytes builds the expected files by hand, in the order of the format. That
 * order is a 16-byte header, then four folder counts each followed by its letters, then the
 * counted texts of contacts, recent recipients and recent titles. Besides round trips, the tests
 * cut and corrupt files to compare how Load and LoadListing fail. They also simulate full disks
 * and check that snapshots written late or on another thread never leave an older state on disk.
 */
#include "core/mail/kmail.h"

#include "core/error.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "support/diskfull.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// File bytes by hand, with the letter records of kmail.bin.
struct Bytes : RecordBytes<Bytes> {
    // Fields in file order: the Id, four texts, two times, then Read and SaveOnly as one byte
    // each.
    Bytes& Letter(const TLetter& l) {
        Int(l.Id).Str(l.Title).Str(l.Text).Str(l.From).Str(l.To).Time(l.Time).Time(l.TimeSent);
        return Byte(l.Read).Byte(l.SaveOnly);
    }
};

// The header and the four folders of box's file, by hand.
Bytes HeaderAndFolders(const TKMailBox& box) {
    // Each folder count is followed by that folder's letters, in the order Save writes them.
    Bytes bytes;
    bytes.Header();
    for (const TLetterList* folder : {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted}) {
        bytes.Int(folder->Count());
        for (int i = 0; i < folder->Count(); ++i)
            bytes.Letter(*(*folder)[i]);
    }
    return bytes;
}

TLetter MakeLetter(std::int32_t id, const std::string& title, const std::string& text, const std::string& from,
                   const std::string& to, double time, double timeSent, std::uint8_t read, std::uint8_t saveOnly) {
    // Every field is overwritten below, so the constructor's argument does not reach the result.
    TLetter l(0.0);
    l.Id = id;
    l.Title = title;
    l.Text = text;
    l.From = from;
    l.To = to;
    l.Time = time;
    l.TimeSent = timeSent;
    l.Read = read;
    l.SaveOnly = saveOnly;
    return l;
}

void ExpectSameLetter(const TLetter& want, const TLetter& got) {
    EXPECT_EQ(want.Id, got.Id);
    EXPECT_EQ(want.Title, got.Title);
    EXPECT_EQ(want.Text, got.Text);
    EXPECT_EQ(want.From, got.From);
    EXPECT_EQ(want.To, got.To);
    // Times are compared by their bits, so a value that merely compares equal, such as zero with
    // another sign, still fails.
    EXPECT_EQ(BitsOf(want.Time), BitsOf(got.Time));
    EXPECT_EQ(BitsOf(want.TimeSent), BitsOf(got.TimeSent));
    EXPECT_EQ(want.Read, got.Read);
    EXPECT_EQ(want.SaveOnly, got.SaveOnly);
}

class KMailBoxTest : public ::testing::Test {
protected:
    TempDir Dir;
    std::string Path = Dir.File("kmail.bin");

    // A store with letters in every folder, contacts and both recent lists.
    void Fill(TKMailBox& box) {
        // Edge values for the round trip: CRLF texts, a negative Id and the largest Id, empty
        // texts, a zero byte inside Text, and negative and tiny times.
        box.Inbox.Add(MakeLetter(17, Cp("Привет"), Cp("строка 1\r\nстрока 2\r\n\r\n"), "alice", "me", 45123.123456789,
                                 45122.5, 1, 0));
        box.Inbox.Add(MakeLetter(-5, "", "", "", "", -1.25, -693593.999, 0, 0));
        box.Inbox.Add(MakeLetter(2147483647, "t3", std::string("zero\0byte", 9), "bob", "me", 1e-300, 0.0, 0, 1));
        TLetter outgoing = MakeLetter(0, "out", "body\r\n", "me", "carol", 45000.000001, 45000.000001, 0, 1);
        // Sending is set only in memory; after loading it must be false, so it is not stored.
        outgoing.Sending = true;
        box.Outbox.Add(outgoing);
        box.Sent.Add(MakeLetter(0, "s1", "x", "me", "dave", 1.0, 2.0, 1, 1));
        box.Sent.Add(MakeLetter(0, "s2", "y", "me", "erin", 3.0, 4.0, 1, 0));
        // Added out of order and in mixed case; the list keeps them as Alice, bob, zed.
        for (const char* c : {"zed", "Alice", "bob"})
            box.Contacts.Add(c);
        box.RecentTo = {"x", "a", Cp("Вася")};
        // The recent lists keep their order and duplicates, unlike Contacts.
        box.RecentTitles = {"t", "", "t"};
    }
};

TEST(TLetter, NewLetterHasBothTimesNowAndNoFolder) {
    const TDateTime before = Now();
    TLetter letter;
    const TDateTime after = Now();
    // A new letter takes one current time for both fields, bit for bit, between the two Now calls.
    EXPECT_EQ(BitsOf(letter.Time), BitsOf(letter.TimeSent));
    EXPECT_GE(letter.Time, before);
    EXPECT_LE(letter.Time, after);
    EXPECT_EQ(0, letter.Id);
    EXPECT_EQ(0, letter.Read);
    EXPECT_EQ(0, letter.SaveOnly);
    EXPECT_FALSE(letter.Sending);
    EXPECT_EQ(nullptr, letter.Folder);
}

TEST(TLetterList, AddCopiesAndRemoveTakesByIdentity) {
    TLetterList folder;
    TLetter original = MakeLetter(3, "a", "b", "c", "d", 1, 2, 0, 1);
    original.Sending = true;
    // Add returns the index of the new copy; adding the same letter twice makes two separate
    // copies.
    EXPECT_EQ(0, folder.Add(original));
    EXPECT_EQ(1, folder.Add(original));
    EXPECT_EQ(nullptr, original.Folder) << "the given letter stays the caller's";

    TLetter* first = folder[0];
    TLetter* second = folder[1];
    EXPECT_NE(&original, first);
    EXPECT_EQ(&folder, first->Folder);
    EXPECT_TRUE(first->Sending);
    ExpectSameLetter(original, *second);

    // An equal letter that is not in the folder is not removed.
    EXPECT_EQ(nullptr, folder.Remove(&original));
    // Remove hands back the very letter it took out, found by address.
    auto taken = folder.Remove(second);
    EXPECT_EQ(second, taken.get());
    ASSERT_EQ(1, folder.Count());
    EXPECT_EQ(first, folder[0]) << "the other letter keeps its address";
}

TEST(TLetterList, RemoveAllTakesManyInOnePassKeepingTheRest) {
    struct Case {
        const char* Name;
        std::vector<int> Doomed; // indexes of a folder of six; -1: a letter of another folder
        std::vector<int> Left;   // ids left, in order
    };
    // Left holds ids, and the ids equal the original indexes, so before[Left[i]] is each kept
    // letter's old address.
    const Case cases[] = {
        {"none", {}, {0, 1, 2, 3, 4, 5}},
        {"first and last", {0, 5}, {1, 2, 3, 4}},
        {"in the middle, given out of order and twice", {3, 1, 3}, {0, 2, 4, 5}},
        {"every letter", {5, 4, 3, 2, 1, 0}, {}},
        {"only a stranger", {-1}, {0, 1, 2, 3, 4, 5}},
        {"a stranger among them", {2, -1}, {0, 1, 3, 4, 5}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        TLetterList folder;
        TLetterList other;
        for (int i = 0; i < 6; ++i)
            folder.Add(MakeLetter(i, "", "", "", "", 0, 0, 0, 0));
        other.Add(MakeLetter(9, "", "", "", "", 0, 0, 0, 0));
        std::vector<const TLetter*> doomed;
        for (const int index : test.Doomed)
            doomed.push_back(index < 0 ? other[0] : folder[index]);
        std::vector<TLetter*> before;
        for (int i = 0; i < folder.Count(); ++i)
            before.push_back(folder[i]);
        const std::uint64_t generation = folder.Generation();

        const int removed = folder.RemoveAll(doomed);

        // Duplicates and strangers count for nothing: for {3, 1, 3} two letters go and four
        // remain.
        EXPECT_EQ(static_cast<int>(6 - test.Left.size()), removed);
        ASSERT_EQ(static_cast<int>(test.Left.size()), folder.Count());
        for (int i = 0; i < folder.Count(); ++i) {
            EXPECT_EQ(test.Left[i], folder[i]->Id);
            EXPECT_EQ(before[test.Left[i]], folder[i]) << "a kept letter keeps its address";
            EXPECT_EQ(&folder, folder[i]->Folder);
        }
        EXPECT_EQ(removed > 0, folder.Generation() != generation) << "letters that leave change the generation";
        EXPECT_EQ(1, other.Count());
    }
}

TEST(TLetterList, UnreadCountCountsLettersNotRead) {
    TLetterList folder;
    EXPECT_EQ(0, folder.UnreadCount());
    folder.Add(MakeLetter(1, "", "", "", "", 0, 0, 0, 0));
    folder.Add(MakeLetter(2, "", "", "", "", 0, 0, 1, 0));
    folder.Add(MakeLetter(3, "", "", "", "", 0, 0, 0, 1));
    EXPECT_EQ(2, folder.UnreadCount());
    EXPECT_EQ(3, folder.Count());
}

TEST(TSortedTextList, IgnoresCaseKeepsFirstFormAndSorts) {
    TSortedTextList list;
    // Latin names in both cases and windows-1251 words with Ё and е variants test case folding and
    // order together.
    for (const std::string& s : {Cp("яша"), std::string("bob"), Cp("Ёжик"), Cp("Женя"), std::string("Alice"),
                                 Cp("ежевика"), std::string("alice"), Cp("ЯША"), std::string("BOB")})
        list.Add(s);
    // Later case variants add nothing (alice, ЯША, BOB). Latin sorts before Cyrillic, and Ёжик
    // falls between ежевика and Женя.
    const std::vector<std::string> want = {"Alice", "bob", Cp("ежевика"), Cp("Ёжик"), Cp("Женя"), Cp("яша")};
    EXPECT_EQ(want, list.Strings());
    // Add returns -1 when a case variant is already present.
    EXPECT_EQ(-1, list.Add(Cp("ёЖИК")));
    EXPECT_EQ(3, list.IndexOf(Cp("ёжик")));
    EXPECT_EQ(-1, list.IndexOf("carol"));
    // Deleting Alice moves bob to the front.
    list.Delete(list.IndexOf("ALICE"));
    EXPECT_EQ("bob", list[0]);
}

TEST(TSortedTextList, AssignEqualsAddingOneByOne) {
    // Case variants and two empty strings; the empty string sorts first and is kept once.
    const std::vector<std::string> texts = {"b", "A", "a", "c", "B", Cp("Я"), Cp("а"), "", Cp("я"), ""};
    TSortedTextList added;
    for (const auto& t : texts)
        added.Add(t);
    TSortedTextList assigned;
    assigned.Assign(texts);
    EXPECT_EQ(added.Strings(), assigned.Strings());
    // Ten inputs give six texts, each in the form that came first: A before a, b before B, Я
    // before я.
    EXPECT_EQ((std::vector<std::string>{"", "A", "b", "c", Cp("а"), Cp("Я")}), assigned.Strings());
}

TEST_F(KMailBoxTest, RoundTripKeepsEveryFieldAndOrder) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Save();

    TKMailBox loaded("me", Path);
    loaded.Load();
    const std::pair<const TLetterList*, const TLetterList*> folders[] = {{&box.Inbox, &loaded.Inbox},
                                                                         {&box.Outbox, &loaded.Outbox},
                                                                         {&box.Sent, &loaded.Sent},
                                                                         {&box.Deleted, &loaded.Deleted}};
    for (const auto& [want, got] : folders) {
        ASSERT_EQ(want->Count(), got->Count());
        for (int i = 0; i < got->Count(); ++i) {
            ExpectSameLetter(*(*want)[i], *(*got)[i]);
            EXPECT_EQ(got, (*got)[i]->Folder);
            EXPECT_FALSE((*got)[i]->Sending);
        }
    }
    // Contacts come back sorted; the recent lists come back exactly as saved.
    EXPECT_EQ((std::vector<std::string>{"Alice", "bob", "zed"}), loaded.Contacts.Strings());
    EXPECT_EQ(box.RecentTo, loaded.RecentTo);
    EXPECT_EQ(box.RecentTitles, loaded.RecentTitles);
    EXPECT_FALSE(loaded.Busy);
}

TEST_F(KMailBoxTest, FileLayoutIsExact) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Save();

    Bytes want = HeaderAndFolders(box);
    // After the folders come Contacts in sorted order, then RecentTo and RecentTitles as saved,
    // each led by its count.
    want.Int(3).Str("Alice").Str("bob").Str("zed");
    want.Int(3).Str("x").Str("a").Str(Cp("Вася"));
    want.Int(3).Str("t").Str("").Str("t");
    EXPECT_EQ(want.Data, ReadAll(Path));
}

// Records are put together in the writer's buffer: records that end at, cross
// or outgrow its edge (a megabyte) must come out as they do anywhere else.
TEST_F(KMailBoxTest, FileLayoutIsExactAcrossTheWriteBuffer) {
    TKMailBox box("me", Path);
    const std::size_t mb = 1 << 20;
    // Sizes just under, at and over one megabyte, mixed with small ones, so that records land on,
    // cross or exceed the edge of the writer's buffer.
    const std::size_t texts[] = {mb - 200, 10, mb - 38, mb, 3 * mb + 5, 0, mb / 2, mb / 2 + 1, 7};
    int id = 1;
    for (std::size_t size : texts) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(i * 13 + size);
        box.Inbox.Add(MakeLetter(id, "t" + std::to_string(id), text, "from", "me", id * 1.5, id * 2.5, id % 2, 0));
        box.Sent.Add(MakeLetter(0, "s", "short", "me", "to", 1, 2, 1, 1));
        ++id;
    }
    box.Save();

    Bytes want = HeaderAndFolders(box);
    // Three zero counts for the empty Contacts, RecentTo and RecentTitles.
    want.Int(0).Int(0).Int(0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing strings of several megabytes.
    EXPECT_TRUE(want.Data == ReadAll(Path));
}

TEST_F(KMailBoxTest, EmptyStoreIs44Bytes) {
    TKMailBox box("me", Path);
    box.Save();
    // 44 bytes are the 16-byte header plus seven counts of four bytes each.
    std::string want("\x08\0\0\0Vorlinex\x21\0\0\0", 16);
    want += std::string(7 * 4, '\0'); // four folder counts, three list counts
    EXPECT_EQ(want, ReadAll(Path));
}

TEST_F(KMailBoxTest, LetterWithEmptyTextsTakes38Bytes) {
    TKMailBox box("me", Path);
    // 38 bytes: a 4-byte Id, four empty texts with a 4-byte length each (16), two 8-byte times
    // (16) and two flag bytes.
    TLetter letter = MakeLetter(0x01020304, "", "", "", "", 45123.5, -2.75, 1, 0);
    box.Deleted.Add(letter);
    box.Save();
    const std::string file = ReadAll(Path);
    ASSERT_EQ(44u + 38u, file.size());
    // The offset 32 is the 16-byte header plus four counts of four bytes.
    EXPECT_EQ(Bytes().Letter(letter).Data, file.substr(16 + 4 * 4, 38))
        << "record follows the header, three empty folders and the Deleted count";
}

TEST_F(KMailBoxTest, NoFileGivesEmptyStoreAndFirstSaveCreatesIt) {
    TKMailBox box("me", Path);
    // Loading with no file leaves the store empty instead of failing.
    box.Load();
    EXPECT_EQ(0, box.Inbox.Count() + box.Outbox.Count() + box.Sent.Count() + box.Deleted.Count());
    EXPECT_EQ(0, box.Contacts.Count());
    box.Save();
    EXPECT_EQ(44u, ReadAll(Path).size());
}

TEST_F(KMailBoxTest, WrongMagicGivesEmptyStoreAndNextSaveReplacesIt) {
    Bytes other;
    // The same layout under another magic text; Load must not take its letter.
    other.Str("Zorlinex").Int(33).Int(1).Letter(MakeLetter(1, "t", "x", "a", "b", 1, 1, 0, 0));
    WriteAll(Path, other.Data);
    TKMailBox box("me", Path);
    box.Load();
    EXPECT_EQ(0, box.Inbox.Count());
    // Save replaces the foreign file whole: its Inbox letter does not come back.
    box.Outbox.Add(MakeLetter(0, "new", "x", "me", "b", 5, 5, 0, 0));
    box.Save();
    TKMailBox again("me", Path);
    again.Load();
    ASSERT_EQ(1, again.Outbox.Count());
    EXPECT_EQ("new", again.Outbox[0]->Title);
    EXPECT_EQ(0, again.Inbox.Count());
}

TEST_F(KMailBoxTest, OtherVersionIsReadWithTheSameLayout) {
    const TLetter letter = MakeLetter(9, "t", "x", "a", "b", 7.5, 6.5, 1, 0);
    // Header(12) writes another version, followed by an empty Inbox and Outbox, one Sent letter,
    // an empty Deleted, no contacts, RecentTo {"c"} and no titles.
    WriteAll(Path, Bytes().Header(12).Int(0).Int(0).Int(1).Letter(letter).Int(0).Int(0).Int(1).Str("c").Int(0).Data);
    TKMailBox box("me", Path);
    box.Load();
    ASSERT_EQ(1, box.Sent.Count());
    ExpectSameLetter(letter, *box.Sent[0]);
    EXPECT_EQ(std::vector<std::string>{"c"}, box.RecentTo);
}

TEST_F(KMailBoxTest, NonPositiveCountsGiveEmptyFoldersAndLists) {
    // All seven counts are zero or negative, and each one reads as an empty folder or list without
    // error.
    WriteAll(Path, Bytes().Header().Int(-3).Int(0).Int(-1).Int(0).Int(-7).Int(0).Int(-2).Data);
    TKMailBox box("me", Path);
    box.Load();
    EXPECT_EQ(0, box.Inbox.Count() + box.Outbox.Count() + box.Sent.Count() + box.Deleted.Count());
    EXPECT_EQ(0, box.Contacts.Count());
    EXPECT_TRUE(box.RecentTo.empty());
    EXPECT_TRUE(box.RecentTitles.empty());
}

TEST_F(KMailBoxTest, ContactsFromFileAreSortedWithoutCaseDuplicates) {
    WriteAll(Path, Bytes()
                       .Header()
                       .Int(0)
                       .Int(0)
                       .Int(0)
                       .Int(0)
                       .Int(5)
                       .Str("zed")
                       .Str(Cp("Петя"))
                       .Str("Bob")
                       .Str(Cp("пЕТЯ"))
                       .Str("bob")
                       .Int(0)
                       .Int(0)
                       .Data);
    TKMailBox box("me", Path);
    box.Load();
    // Bob and Петя are kept in the form read first, while bob and пЕТЯ are dropped.
    EXPECT_EQ((std::vector<std::string>{"Bob", "zed", Cp("Петя")}), box.Contacts.Strings());
}

// Cut points inside the file: the letters read completely stay, the rest is not
// invented, and the read error reaches the caller.
TEST_F(KMailBoxTest, TruncatedFileRaisesReadErrorAndKeepsCompleteLetters) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Save();
    const std::string full = ReadAll(Path);

    // The Inbox count starts right after the 16-byte header.
    const std::size_t inboxStart = 12 + 4;
    // The tail: RecentTitles {"t", "", "t"} is 18 bytes, RecentTo {"x", "a", "Вася"} 22.
    const std::size_t insideZed = full.size() - 18 - 22 - 2;
    const std::size_t firstLetter = Bytes().Letter(*box.Inbox[0]).Data.size();
    const std::size_t secondLetter = Bytes().Letter(*box.Inbox[1]).Data.size();
    struct Case {
        std::size_t Cut;
        int Inbox, Outbox, Sent, Contacts;
    };
    const Case cases[] = {
        {inboxStart + 2, 0, 0, 0, 0},                              // inside the Inbox count
        {inboxStart + firstLetter - 1, 0, 0, 0, 0},                // last byte of letter 1 missing
        {inboxStart + firstLetter + secondLetter + 5, 2, 0, 0, 0}, // inside letter 3
        {insideZed, 3, 1, 2, 2},
        {full.size() - 1, 3, 1, 2, 3}, // last byte of the last title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cut);
        WriteAll(Path, full.substr(0, c.Cut));
        TKMailBox loaded("me", Path);
        // Load must throw, and the letters read before the cut stay in the store.
        try {
            loaded.Load();
            ADD_FAILURE() << "no read error";
        } catch (const Exception& e) {
            // Wherever the cut falls, the error text is the same read error.
            EXPECT_EQ(ReadErrorText(), e.what());
        }
        EXPECT_EQ(c.Inbox, loaded.Inbox.Count());
        EXPECT_EQ(c.Outbox, loaded.Outbox.Count());
        EXPECT_EQ(c.Sent, loaded.Sent.Count());
        EXPECT_EQ(c.Contacts, loaded.Contacts.Count());
        for (int i = 0; i < loaded.Inbox.Count(); ++i)
            ExpectSameLetter(*box.Inbox[i], *loaded.Inbox[i]);
    }
}

TEST_F(KMailBoxTest, HugeDamagedCountIsAReadErrorNotAnAllocation) {
    // The count claims 0x7fffffff letters but only one follows, so Load throws when the data runs
    // out, keeping that one letter.
    WriteAll(Path, Bytes().Header().Int(0x7fffffff).Letter(MakeLetter(1, "t", "", "", "", 0, 0, 0, 0)).Data);
    TKMailBox box("me", Path);
    EXPECT_THROW(box.Load(), Exception);
    EXPECT_EQ(1, box.Inbox.Count());
}

// What a listing's Load must give: folder's letters as a full Load reads them
// (without Text unless texts), nothing of the other folders, the same lists.
void ExpectListingOf(const TKMailBox& whole, const TKMailBox& listing, int folder, bool texts) {
    const TLetterList* wholeFolders[] = {&whole.Inbox, &whole.Outbox, &whole.Sent, &whole.Deleted};
    const TLetterList* listed[] = {&listing.Inbox, &listing.Outbox, &listing.Sent, &listing.Deleted};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        // Only the listed folder has letters; the other three stay empty.
        ASSERT_EQ(f == folder ? wholeFolders[f]->Count() : 0, listed[f]->Count());
        for (int i = 0; i < listed[f]->Count(); ++i) {
            TLetter want = *(*wholeFolders[f])[i];
            // Without texts a listing leaves Text empty; every other field must match the full
            // load.
            if (!texts)
                want.Text.clear();
            ExpectSameLetter(want, *(*listed[f])[i]);
            EXPECT_EQ(listed[f], (*listed[f])[i]->Folder);
        }
    }
    // The lists are read in full whatever folder is listed.
    EXPECT_EQ(whole.Contacts.Strings(), listing.Contacts.Strings());
    EXPECT_EQ(whole.RecentTo, listing.RecentTo);
    EXPECT_EQ(whole.RecentTitles, listing.RecentTitles);
}

TLetterList* FolderAt(TKMailBox& box, int folder) {
    TLetterList* folders[] = {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted};
    // -1 gives no folder, a listing that reads only the lists.
    return folder < 0 ? nullptr : folders[folder];
}

// Small files go through the reader's buffer, a long text past it (passed over
// by a seek), a file over a megabyte is mapped: the listing must read each as
// the full Load does.
TEST_F(KMailBoxTest, ListingReadsItsFolderAsTheFullLoadDoes) {
    // 0 adds nothing, 300000 bytes passes the reader's buffer, and 1500000 makes the file larger
    // than a megabyte.
    const std::size_t longTexts[] = {0, 300000, 1500000};
    for (const std::size_t longText : longTexts) {
        SCOPED_TRACE(longText);
        TKMailBox box("me", Path);
        Fill(box);
        if (longText > 0) {
            box.Inbox.Add(MakeLetter(4, "long", std::string(longText, 'q'), "a", "me", 1, 2, 0, 0));
            // A letter after the long text checks that reading goes on correctly past it.
            box.Sent.Add(MakeLetter(0, "after", "x", "me", "b", 3, 4, 1, 0));
        }
        box.Save();
        TKMailBox whole("me", Path);
        whole.Load();
        // Every folder from -1 to 3, with and without texts, is compared against one full load.
        for (int folder = -1; folder < 4; ++folder) {
            for (const bool texts : {false, true}) {
                SCOPED_TRACE(std::to_string(folder) + (texts ? " with texts" : ""));
                TKMailBox listing("me", Path);
                listing.LoadListing(FolderAt(listing, folder), texts);
                // A listing is Partial even when it reads no folder.
                EXPECT_TRUE(listing.Partial());
                ExpectListingOf(whole, listing, folder, texts);
            }
        }
    }
}

// Every cut of the file, and lengths that point past its end or are negative:
// a listing fails exactly where the full Load fails, with the same error, and
// keeps the same letters of its folder.
TEST_F(KMailBoxTest, DamagedFileFailsTheListingAsItFailsTheFullLoad) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Save();
    const std::string full = ReadAll(Path);
    std::vector<std::string> damaged;
    // Every prefix, from the empty file to one byte short.
    for (std::size_t cut = 0; cut < full.size(); ++cut)
        damaged.push_back(full.substr(0, cut));
    // The Text length of Outbox's only letter (after the header, Inbox, the
    // Outbox count, the Id and the title "out"), made negative and too long.
    std::size_t textLengthAt = 12 + 4 + 4;
    // 16 bytes of header and 4 of Inbox count, then each Inbox letter's record size under the same
    // Bytes layout; the next line adds the Outbox count, Id, title length and "out".
    for (int i = 0; i < box.Inbox.Count(); ++i)
        textLengthAt += Bytes().Letter(*box.Inbox[i]).Data.size();
    textLengthAt += 4 + 4 + 4 + 3;
    // -1 is negative, 0x7fffffff lies far past the end, and the whole file's size still runs past
    // the end from this offset.
    for (const std::int32_t length : {-1, 0x7fffffff, static_cast<std::int32_t>(full.size())}) {
        std::string bad = full;
        bad.replace(textLengthAt, 4, Le(length));
        damaged.push_back(bad);
    }
    for (std::size_t n = 0; n < damaged.size(); ++n) {
        SCOPED_TRACE(n);
        WriteAll(Path, damaged[n]);
        TKMailBox whole("me", Path);
        // "none" marks a load that did not throw, so the two sides compare equal when neither
        // fails.
        std::string wholeError = "none";
        try {
            whole.Load();
        } catch (const Exception& e) {
            wholeError = e.what();
        }
        for (int folder = -1; folder < 4; ++folder) {
            SCOPED_TRACE(folder);
            TKMailBox listing("me", Path);
            std::string listingError = "none";
            try {
                listing.LoadListing(FolderAt(listing, folder), true);
            } catch (const Exception& e) {
                listingError = e.what();
            }
            EXPECT_EQ(wholeError, listingError);
            if (folder >= 0) {
                // For a listed folder, the letters kept up to the failure match those of the full
                // Load.
                EXPECT_EQ(FolderAt(whole, folder)->Count(), FolderAt(listing, folder)->Count());
            }
        }
    }
    // The length of the Outbox letter's Text is where the cases above put it.
    EXPECT_EQ(Le(static_cast<std::int32_t>(box.Outbox[0]->Text.size())), full.substr(textLengthAt, 4));
}

// Another magic (an old file, or not a mailbox) or no file: like Load, the
// listing leaves the store as it is.
TEST_F(KMailBoxTest, ListingOfAFileWithAnotherMagicOrNoFileLeavesTheStore) {
    Bytes other;
    other.Str("Zorlinex").Int(33).Int(1).Letter(MakeLetter(1, "t", "x", "a", "b", 1, 1, 0, 0));
    // The foreign file comes first; the second pass then deletes it, which needs the file to
    // exist.
    for (const std::string& bytes : {other.Data, std::string()}) {
        if (bytes.empty())
            ASSERT_EQ(0, ::unlink(Path.c_str()));
        else
            WriteAll(Path, bytes);
        TKMailBox box("me", Path);
        box.LoadListing(&box.Inbox, false);
        EXPECT_EQ(0, box.Inbox.Count());
        EXPECT_EQ(0, box.Contacts.Count());
        // Even with nothing read the store is Partial, so it cannot be saved.
        EXPECT_TRUE(box.Partial());
    }
}

// The letters a listing passed over must never be written away: a partial
// store refuses to be saved, the file stays, and a full Load makes it whole.
TEST_F(KMailBoxTest, PartialStoreIsNeverSaved) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Save();
    const std::string saved = ReadAll(Path);

    TKMailBox listing("me", Path);
    listing.LoadListing(&listing.Outbox, false);
    // The lambda yields the error text, or "saved" if Save did not throw.
    EXPECT_EQ(WriteErrorText(), [&] {
        try {
            listing.Save();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("saved");
    }());
    // TakeSnapshot refuses a partial store too, so no snapshot can carry it to disk.
    EXPECT_THROW(listing.TakeSnapshot(), Exception);
    EXPECT_EQ(saved, ReadAll(Path));

    // A full Load clears Partial, and the next Save writes the same bytes as before.
    listing.Load();
    EXPECT_FALSE(listing.Partial());
    listing.Save();
    EXPECT_EQ(saved, ReadAll(Path));
}

TEST_F(KMailBoxTest, SaveIntoMissingFolderRaisesWriteError) {
    // The parent folder does not exist, so Save cannot create its file.
    TKMailBox box("me", Dir.File("nobody/kmail.bin"));
    try {
        box.Save();
        FAIL() << "no write error";
    } catch (const Exception& e) {
        EXPECT_EQ(WriteErrorText(), e.what());
    }
}

// A full disk, simulated with a file size limit in a child process.
TEST_F(KMailBoxTest, FailedSaveLeavesOldFileByteIdenticalAndStoreUnchanged) {
    {
        TKMailBox old("me", Path);
        Fill(old);
        old.Save();
    }
    const std::string oldBytes = ReadAll(Path);

    TKMailBox box("me", Path);
    box.Load();
    box.Inbox.Add(MakeLetter(1, "big", std::string(200000, 'z'), "a", "me", 1, 1, 0, 0));
    // After the failed save the store must still hold what it had: four Inbox letters with the big
    // one last, one Outbox letter and three contacts.
    const auto unchanged = [&] {
        return box.Inbox.Count() == 4 && box.Inbox[3]->Text.size() == 200000 && box.Outbox.Count() == 1 &&
               box.Contacts.Count() == 3;
    };
    ExpectFullDiskSave([&] { box.Save(); }, WriteErrorText(), 4096, unchanged);
    // The failed save leaves the previous file as it was, byte for byte.
    EXPECT_EQ(oldBytes, ReadAll(Path));
}

// A real full disk: the folder is a tmpfs too small for the grown mailbox.
TEST_F(KMailBoxTest, SaveOntoFullTmpfsKeepsOldFile) {
    const std::string folder = Dir.File("small");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    const std::string path = folder + "/kmail.bin";
    // A 64 KiB tmpfs takes the filled store, but not one with a 200000-byte text.
    ExpectSaveOnFullTmpfs(
        folder, 64 * 1024,
        [&] {
            TKMailBox old("me", path);
            Fill(old);
            old.Save();
        },
        [&] {
            TKMailBox box("me", path);
            box.Load();
            box.Inbox.Add(MakeLetter(1, "big", std::string(200000, 'z'), "a", "me", 1, 1, 0, 0));
            box.Save();
        },
        WriteErrorText());
}

// The check takes the bytes on the main thread and writes them on its worker:
// they must be the bytes Save writes, whatever memory was prepared for them.
TEST_F(KMailBoxTest, SnapshotWritesTheBytesOfSave) {
    TKMailBox box("me", Path);
    Fill(box);
    box.Inbox.Add(MakeLetter(3, "long", std::string(300000, 'q'), "a", "me", 1, 2, 0, 0));
    box.Save();
    const std::string saved = ReadAll(Path);
    // SnapshotBytes predicts the exact size Save writes.
    ASSERT_EQ(saved.size(), box.SnapshotBytes());

    // Prepared memory of none, too little, exactly enough and more than enough; the written bytes
    // must not depend on it.
    const std::size_t prepared[] = {0, 1, 16, saved.size() - 1, saved.size(), saved.size() + 100000};
    for (std::size_t bytes : prepared) {
        SCOPED_TRACE(bytes);
        const std::string other = Dir.File("other" + std::to_string(bytes) + ".bin");
        // A separate store filled the same way, so its file must equal the saved one.
        TKMailBox copy("me", other);
        Fill(copy);
        copy.Inbox.Add(MakeLetter(3, "long", std::string(300000, 'q'), "a", "me", 1, 2, 0, 0));
        TKMailSnapshot snapshot;
        snapshot.Prepare(bytes);
        copy.TakeSnapshot(snapshot);
        EXPECT_EQ(saved.size(), snapshot.Bytes());
        snapshot.Write();
        EXPECT_EQ(saved, ReadAll(other));
    }

    TKMailBox empty("me", Dir.File("empty.bin"));
    // An empty store snapshots to the same 44 bytes as its Save.
    EXPECT_EQ(44u, empty.SnapshotBytes());
    empty.TakeSnapshot().Write();
    EXPECT_EQ(44u, ReadAll(Dir.File("empty.bin")).size());
}

// A long sending run fills Inbox's bytes into its snapshot once, in slices, and
// keeps them; whatever changes between its snapshots, each one must still write
// exactly the bytes of a whole Save.
TEST_F(KMailBoxTest, SnapshotKeepingInboxWritesTheBytesOfSave) {
    TKMailBox box("me", Path);
    Fill(box);
    // Fifty more Inbox letters with texts of growing length, 53 in all.
    for (int i = 0; i < 50; ++i)
        box.Inbox.Add(MakeLetter(100 + i, "t" + std::to_string(i), std::string(i * 7, 'x'), "f", "me", i, i, 0, 0));
    const std::string snapshotFile = Dir.File("snapshot.bin");
    TKMailSnapshot snapshot;
    snapshot.Prepare(box.SnapshotBytes() + 4096);
    int slices = 0;
    // FillInbox returns true once the Inbox is done; seven false returns match 53 letters taken
    // seven a call, 49 after seven calls and the last four on the eighth.
    while (!box.FillInbox(snapshot, 7))
        ++slices;
    EXPECT_EQ(slices, 7);

    const auto expectSameAsSave = [&](const char* what) {
        SCOPED_TRACE(what);
        TKMailBox same("me", snapshotFile);
        // The snapshot uses the store's file name, so snapshotFile is swapped in for TakeSnapshot
        // and swapped back before Save; then the two files are compared.
        box.FileName.swap(same.FileName);
        box.TakeSnapshot(snapshot);
        box.FileName.swap(same.FileName);
        snapshot.Write();
        box.Save();
        EXPECT_EQ(ReadAll(Path), ReadAll(snapshotFile));
    };
    expectSameAsSave("nothing changed");
    box.Inbox[3]->Read = 1;
    box.Inbox[40]->Read = 1;
    expectSameAsSave("letters read");
    // Sending is copied into Sent and then removed from Outbox.
    box.Sent.Add(*box.Outbox[0]);
    box.Outbox.Remove(box.Outbox[0]);
    box.Contacts.Add("newcomer");
    expectSameAsSave("a letter sent");
    box.Inbox.Add(MakeLetter(999, "new", "arrived", "g", "me", 7, 7, 0, 0));
    expectSameAsSave("a letter arrived");
    box.Deleted.Add(*box.Inbox[10]);
    box.Inbox.Remove(box.Inbox[10]);
    expectSameAsSave("a letter deleted");

    // A change in the middle of a fill starts it again.
    snapshot.Prepare(box.SnapshotBytes() + 4096);
    box.FillInbox(snapshot, 20);
    box.Inbox.Remove(box.Inbox[0]);
    while (!box.FillInbox(snapshot, 20)) {
    }
    expectSameAsSave("changed while filling");
    // A 100000-byte letter is far more than the 4096 spare bytes prepared, so the snapshot must
    // grow.
    box.Inbox.Add(MakeLetter(5, "big", std::string(100000, 'b'), "h", "me", 8, 8, 0, 0));
    expectSameAsSave("outgrew the memory");
}

TEST_F(KMailBoxTest, SnapshotIntoMissingFolderRaisesWriteError) {
    TKMailBox box("me", Dir.File("no/such/folder/kmail.bin"));
    Fill(box);
    // Taking the snapshot does not touch the disk; only Write meets the missing folder.
    const TKMailSnapshot snapshot = box.TakeSnapshot();
    try {
        snapshot.Write();
        FAIL() << "no write error";
    } catch (const Exception& e) {
        EXPECT_EQ(WriteErrorText(), e.what());
    }
}

// Saves of one store taken in one order and written in another: the file ends
// as the newest state, never an older one, whichever writer comes last.
TEST_F(KMailBoxTest, OlderSnapshotNeverReplacesANewerSave) {
    struct Case {
        const char* Name;
        // 0: the snapshot taken first, 1: the one taken after the store changed,
        // 2: a Save after both; in writing order.
        std::vector<int> Writes;
        int InboxOnDisk;
    };
    const Case cases[] = {
        {"in order", {0, 1}, 2},
        {"newer first", {1, 0}, 2},
        {"save overtakes a pending snapshot", {2, 0}, 3},
        {"save overtakes both", {2, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own file, named by its index in cases.
        const std::string path = Dir.File(std::string("order-") + std::to_string(&c - cases) + ".bin");
        TKMailBox box("me", path);
        box.Inbox.Add(MakeLetter(1, "first", "", "a", "me", 1, 1, 0, 0));
        TKMailSnapshot snapshots[2];
        // Snapshot 0 holds one Inbox letter and snapshot 1 holds two; a Save holds three.
        snapshots[0] = box.TakeSnapshot();
        box.Inbox.Add(MakeLetter(2, "second", "", "a", "me", 1, 1, 0, 0));
        snapshots[1] = box.TakeSnapshot();
        for (int write : c.Writes) {
            if (write == 2) {
                box.Inbox.Add(MakeLetter(3, "third", "", "a", "me", 1, 1, 0, 0));
                box.Save();
            } else {
                // Writes follow the listed order, and the expected count is always that of the
                // newest state, not the last writer's.
                snapshots[write].Write();
            }
        }
        TKMailBox onDisk("me", path);
        onDisk.Load();
        EXPECT_EQ(c.InboxOnDisk, onDisk.Inbox.Count());
    }
}

// The same race on real threads: a worker writes an older snapshot while the
// main thread saves a newer state over and over; the last save always wins.
TEST_F(KMailBoxTest, WorkerWritingAnOldSnapshotNeverUndoesALaterSave) {
    TKMailBox box("me", Path);
    Fill(box);
    for (int round = 0; round < 20; ++round) {
        // Each round takes a snapshot and then adds a 20000-byte letter, so the old and the new
        // file differ in size while both are being written.
        const TKMailSnapshot old = box.TakeSnapshot();
        box.Inbox.Add(MakeLetter(100 + round, "later", std::string(20000, 'l'), "a", "me", 1, 1, 0, 0));
        std::thread worker([&] { old.Write(); });
        box.Save();
        worker.join();
        TKMailBox onDisk("me", Path);
        onDisk.Load();
        // Once both writers are done, the disk must match the newer store.
        ASSERT_EQ(box.Inbox.Count(), onDisk.Inbox.Count()) << "round " << round;
    }
}

TEST(KMailBoxPath, FileIsInTheUsersFolder) {
    TempXdg xdg;
    // The one-argument constructor puts the file under the data folder of the temporary XDG tree.
    TKMailBox box("someone");
    EXPECT_EQ(xdg.Dir.File("data") + "/quorvel/someone/kmail.bin", box.FileName);
    EXPECT_FALSE(box.Busy);
}

} // namespace
