#include "core/mail/kmailsave.h"

#include "core/mail/kmail.h"
#include "core/storage/recordfile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TLetter Letter(const std::string& title, double time) {
    TLetter letter(time);
    letter.From = "boris";
    letter.To = "anna";
    letter.Title = title;
    letter.Text = "text of " + title;
    return letter;
}

// The main thread as the window's host: counts the synchronized calls and runs
// a change of the store before the given one, as the window may between them.
class CountingHost : public InlineHost {
public:
    void Synchronize(const std::function<void()>& call) override {
        ++Calls;
        if (Calls == ChangeBefore && Change)
            Change();
        InlineHost::Synchronize(call);
    }
    int Calls = 0;
    int ChangeBefore = 0;
    std::function<void()> Change;
};

class KMailSaveThreadTest : public ::testing::Test {
protected:
    TempDir Dir;
    TKMailBox Box{"anna", Dir.File("kmail.bin")};
    CountingHost TheHost;

    void FillInbox(int count) {
        for (int i = 0; i < count; ++i)
            Box.Inbox.Add(Letter("in" + std::to_string(i), 40000 + i));
    }

    std::string Run() {
        TKMailSaveThread save(TheHost, Box);
        save.Resume();
        save.WaitFor();
        EXPECT_EQ("", save.FatalMessage());
        return save.Failure();
    }
};

// The file is the one Save writes, whatever the size of Inbox; a large Inbox is
// taken over several calls, never in one.
TEST_F(KMailSaveThreadTest, WritesWhatSaveWritesInboxInSlices) {
    constexpr int slice = kInboxFillSlice;
    for (const int inbox : {0, 1, 2 * slice + 7}) {
        SCOPED_TRACE(inbox);
        Box.Clear();
        FillInbox(inbox);
        Box.Save(); // an older file, which the save replaces
        Box.Outbox.Add(Letter("out", 50000));
        Box.Sent.Add(Letter("sent", 50001));
        Box.Deleted.Add(Letter("gone", 50002));
        Box.Contacts.Add("boris");
        Box.RecentTo.push_back("boris");
        Box.RecentTitles.push_back("out");
        TheHost.Calls = 0;
        ASSERT_EQ("", Run());
        const std::string written = FileBytes(Box.FileName);
        Box.Save();
        EXPECT_EQ(FileBytes(Box.FileName), written);
        // The file's name, the Inbox slices, the rest.
        EXPECT_EQ(inbox / slice + 3, TheHost.Calls);
    }
}

// What the window changes while Inbox is being taken is in the file: the save
// holds the store as it is at its last step, not at its first.
TEST_F(KMailSaveThreadTest, ChangesBetweenTheStepsReachTheFile) {
    constexpr int inbox = 2 * kInboxFillSlice;
    FillInbox(inbox);
    // No file yet: the name, the store's size, then between two Inbox slices.
    TheHost.ChangeBefore = 4;
    TheHost.Change = [this] {
        Box.Outbox.Add(Letter("written meanwhile", 60000));
        Box.Inbox.Add(Letter("arrived meanwhile", 60001));
        Box.Inbox[0]->Read = 1;
    };
    ASSERT_EQ("", Run());
    TKMailBox stored("anna", Box.FileName);
    stored.Load();
    ASSERT_EQ(1, stored.Outbox.Count());
    EXPECT_EQ("written meanwhile", stored.Outbox[0]->Title);
    ASSERT_EQ(inbox + 1, stored.Inbox.Count());
    EXPECT_EQ("arrived meanwhile", stored.Inbox[inbox]->Title);
    EXPECT_EQ(1, stored.Inbox[0]->Read);
}

// A store that outgrew the memory made for it while Inbox was taken gets new
// memory on the worker, and Inbox is taken again; the file is still Save's.
TEST_F(KMailSaveThreadTest, AStoreThatOutgrewItsMemoryIsTakenAgain) {
    FillInbox(10);
    // No file yet: the name, the store's size, one Inbox slice, then the last
    // call finds a megabyte more than the memory holds.
    TheHost.ChangeBefore = 4;
    TheHost.Change = [this] {
        TLetter big = Letter("long", 60000);
        big.Text.assign(1 << 20, 'x');
        Box.Outbox.Add(big);
    };
    ASSERT_EQ("", Run());
    EXPECT_EQ(6, TheHost.Calls); // the slice and the last call once more
    const std::string written = FileBytes(Box.FileName);
    Box.Save();
    EXPECT_EQ(FileBytes(Box.FileName), written);
}

// A file that cannot be written: the error is the store's, the store stays in
// memory and nothing escapes the thread.
TEST_F(KMailSaveThreadTest, AFailedWriteIsReportedAsTheStoreReportsIt) {
    std::ofstream(Dir.File("blocker")) << "x";
    Box.FileName = Dir.File("blocker/kmail.bin");
    Box.Outbox.Add(Letter("kept", 50000));
    EXPECT_EQ(WriteErrorText(), Run());
    EXPECT_EQ(1, Box.Outbox.Count());
}

} // namespace
