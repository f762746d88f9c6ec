#include "core/news/commentlist.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
