/*
 * Checks the news notifier. DecideNews turns a TNewsState into at most one signal kind with its
 * tip, FriendsHaveNewPosts reads the friends' counters, and CountedNoun picks the Russian noun
 * form for a number. DescribeNews builds a summary line and a body from TFreshNews. Hidden opens
 * every gate that allows a signal, so callers vary only the counts or close one gate.
 */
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

// Mail outranks comments, which outrank friends' posts. Only one kind is signalled, and with
// nothing new the kind is None with an empty tip.
TEST(NotifyTest, SignalsOneKindInThePriorityMailCommentsFriends) {
    struct Case {
        int Unread;
        int Comments;
        bool FriendsNew;
        TNewsKind Kind;
        const char* Tip;
    };
    const std::vector<Case> cases = {
        {1, 3, true, TNewsKind::Mail, "Новые сообщения Zimlo"},
        {0, 3, true, TNewsKind::Comments, "Новые комментарии"},
        {0, 1, false, TNewsKind::Comments, "Новые комментарии"},
        {0, 0, true, TNewsKind::Friends, "Новые записи friends"},
        {5, 0, false, TNewsKind::Mail, "Новые сообщения Zimlo"},
        {0, 0, false, TNewsKind::None, ""},
    };
    for (const Case& c : cases) {
        const TNewsSignal signal = DecideNews(Hidden(c.Unread, c.Comments, c.FriendsNew));
        EXPECT_EQ(signal.Kind, c.Kind) << c.Unread << " " << c.Comments << " " << c.FriendsNew;
        EXPECT_EQ(signal.Tip, Cp(c.Tip));
    }
}

// Each gate alone silences the signal, even when every count is positive.
TEST(NotifyTest, NothingWhileVisibleLoggedOutOrNotFlashing) {
    TNewsState visible = Hidden(2, 2, true);
    visible.WindowVisible = true;
    TNewsState loggedOut = Hidden(2, 2, true);
    loggedOut.LoggedIn = false;
    TNewsState quiet = Hidden(2, 2, true);
    quiet.FlashIcon = false;
    for (const TNewsState& state : {visible, loggedOut, quiet})
        EXPECT_EQ(DecideNews(state).Kind, TNewsKind::None);
}

// Only a NewPosts counter above zero counts as news; it is the fourth field of each entry.
TEST(NotifyTest, OnlyPositiveNewPostsCountAsFriendsNews) {
    TFriendList friends;
    friends.AddCopy({"a", 1, 5, 0});
    friends.AddCopy({"b", 2, 5, -3}); // a damaged counter is no news
    EXPECT_FALSE(FriendsHaveNewPosts(friends));
    friends.AddCopy({"c", 3, 5, 1});
    EXPECT_TRUE(FriendsHaveNewPosts(friends));
}

} // namespace

// A number ending in 1 takes the first form, one ending in 2 to 4 the second, and anything else
// the third. Last two digits of 11 to 14, as in 12 or 111, always take the third.
TEST(NotifyTest, CountsTakeTheRussianFormOfTheirNumber) {
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "1 письмо"},   {2, "2 письма"},     {4, "4 письма"},    {5, "5 писем"},
        {11, "11 писем"},  {12, "12 писем"},    {14, "14 писем"},   {21, "21 письмо"},
        {22, "22 письма"}, {101, "101 письмо"}, {111, "111 писем"}, {0, "0 писем"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(CountedNoun(n, "письмо", "письма", "писем"), Cp(text)) << n;
}

// The summary counts each kind with its noun form, joined by commas. The body lists "author: text"
// lines joined by LF, with each CR and LF inside a text turned into a space. Six comments show
// four lines and then "и ещё 2".
TEST(NotifyTest, TheMessageCountsWhatIsNewAndNamesAFew) {
    struct Case {
        TFreshNews News;
        const char* Summary;
        const char* Body;
    };
    const TFreshNews::Item letter{"boris", Cp("Встреча")};
    const TFreshNews::Item comment{"vera", Cp("А куда\r\nездили?")};
    TFreshNews friends;
    friends.Friends = {{"boris", "3"}};
    friends.FriendEntries = 3;
    TFreshNews mixed;
    mixed.Letters = {letter, {"vera", Cp("Книга")}};
    mixed.Comments = {comment};
    TFreshNews many;
    many.Comments.assign(6, comment);
    const std::vector<Case> cases = {
        {TFreshNews{}, "", ""},
        {mixed, "2 новых письма, 1 комментарий", "boris: Встреча\nvera: Книга\nvera: А куда  ездили?"},
        {friends, "3 новые записи друзей", "boris: 3"},
        {many, "6 новых комментариев",
         "vera: А куда  ездили?\nvera: А куда  ездили?\nvera: А куда  ездили?\nvera: А куда  ездили?\nи ещё 2"},
    };
    for (const Case& c : cases) {
        const TNewsMessage message = DescribeNews(c.News);
        EXPECT_EQ(message.Summary, Cp(c.Summary));
        EXPECT_EQ(message.Body, Cp(c.Body));
        // The summary is empty exactly when the news is empty.
        EXPECT_EQ(c.News.Empty(), message.Summary.empty());
    }
    // A long comment is cut to one line's worth.
    TFreshNews longComment;
    // A 500-byte comment keeps its first 60 bytes followed by "...".
    longComment.Comments = {{"vera", std::string(500, 'x')}};
    EXPECT_EQ(DescribeNews(longComment).Body, "vera: " + std::string(60, 'x') + "...");
}
