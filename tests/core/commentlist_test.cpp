#include "core/news/commentlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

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

std::string Walk(TCommentList& list) {
    std::string seen;
    list.Enter();
    list.Rewind();
    while (const TComment* c = list.Current()) {
        seen += c->UserName + ";";
        list.Advance();
    }
    list.Leave();
    return seen;
}

TEST(CommentList, KeepsCopiesInReplyOrder) {
    TCommentList list;
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ("", Walk(list));

    TComment c = Comment("1");
    list.Add(c);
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
    TCommentList::Guard guard(list);
    EXPECT_EQ("user3", list.Item(2).UserName);
}

TEST(CommentList, ClearEmptiesAndTheListFillsAgain) {
    TCommentList list;
    list.Add(Comment("1"));
    list.Add(Comment("2"));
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
    list.Advance();
    list.Advance();
    EXPECT_EQ(nullptr, list.Current());
    list.Add(Comment("2"));
    ASSERT_NE(nullptr, list.Current());
    EXPECT_EQ("user2", list.Current()->UserName);
}

TEST(CommentList, HolderOfTheLockMayUseTheListAgain) {
    TCommentList list;
    TCommentList::Guard outer(list);
    list.Enter();
    list.Add(Comment("1"));
    EXPECT_EQ(1, list.GetCount());
    EXPECT_EQ("user1;", Walk(list));
    list.Leave();
}

// The check thread clears and refills the list while the main thread walks it:
// a walk under the lock always sees one whole, unchanging list.
TEST(CommentList, WalkUnderTheLockSeesNoChangeFromTheCheckThread) {
    TCommentList list;
    std::atomic<bool> done{false};
    std::thread check([&] {
        for (int round = 0; round < 300; ++round) {
            list.Clear();
            for (int i = 0; i < 5; ++i)
                list.Add(Comment(std::to_string(i)));
        }
        done = true;
    });
    while (!done) {
        TCommentList::Guard guard(list);
        const int before = list.GetCount();
        int walked = 0;
        list.Rewind();
        for (const TComment* c = list.Current(); c; list.Advance(), c = list.Current()) {
            EXPECT_EQ("user" + std::to_string(walked), c->UserName);
            ++walked;
        }
        EXPECT_EQ(before, walked);
        EXPECT_EQ(before, list.GetCount());
    }
    check.join();
    EXPECT_EQ(5, list.GetCount());
}

} // namespace
