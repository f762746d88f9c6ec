#include "core/news/notify.h"

#include "core/friends/friendlist.h"
#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TNewsState Hidden(int unread, int comments, bool friendsNew) {
    TNewsState state;
    state.LoggedIn = true;
    state.FlashIcon = true;
    state.WindowVisible = false;
    state.UnreadCount = unread;
    state.CommentCount = comments;
    state.FriendsHaveNew = friendsNew;
    return state;
}

TEST(NotifyTest, SignalsOneKindInThePriorityMailCommentsFriends) {
    struct Case {
        int Unread;
        int Comments;
        bool FriendsNew;
        int Kind;
        int Icon;
        const char* Tip;
    };
    const std::vector<Case> cases = {
        {1, 3, true, nkMail, 1056, "Новые сообщения Zimlo"},  {0, 3, true, nkComments, 1059, "Новые комментарии"},
        {0, 1, false, nkComments, 1059, "Новые комментарии"}, {0, 0, true, nkFriends, 1060, "Новые записи friends"},
        {5, 0, false, nkMail, 1056, "Новые сообщения Zimlo"}, {0, 0, false, nkNone, 0, ""},
    };
    for (const Case& c : cases) {
        const TNewsSignal signal = DecideNews(Hidden(c.Unread, c.Comments, c.FriendsNew));
        EXPECT_EQ(signal.Kind, c.Kind) << c.Unread << " " << c.Comments << " " << c.FriendsNew;
        EXPECT_EQ(signal.Icon, c.Icon);
        EXPECT_EQ(signal.Tip, Cp(c.Tip));
    }
}

TEST(NotifyTest, NothingWhileVisibleLoggedOutOrNotFlashing) {
    TNewsState visible = Hidden(2, 2, true);
    visible.WindowVisible = true;
    TNewsState loggedOut = Hidden(2, 2, true);
    loggedOut.LoggedIn = false;
    TNewsState quiet = Hidden(2, 2, true);
    quiet.FlashIcon = false;
    for (const TNewsState& state : {visible, loggedOut, quiet})
        EXPECT_EQ(DecideNews(state).Kind, nkNone);
}

TEST(NotifyTest, OnlyPositiveNewPostsCountAsFriendsNews) {
    TFriendList friends;
    friends.AddCopy({"a", 1, 5, 0});
    friends.AddCopy({"b", 2, 5, -3}); // a damaged counter is no news
    EXPECT_FALSE(FriendsHaveNewPosts(friends));
    friends.AddCopy({"c", 3, 5, 1});
    EXPECT_TRUE(FriendsHaveNewPosts(friends));
}

} // namespace
