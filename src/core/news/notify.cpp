#include "core/news/notify.h"

#include "core/friends/friendlist.h"
#include "core/text/cp1251.h"

#include <algorithm>

TNewsSignal DecideNews(const TNewsState& state) {
    TNewsSignal signal;
    if (!state.LoggedIn || !state.FlashIcon || state.WindowVisible)
        return signal;
    if (state.UnreadCount > 0) {
        signal.Kind = nkMail;
        signal.Icon = 1056;
        signal.Tip = Cp("Новые сообщения Zimlo");
    } else if (state.CommentCount > 0) {
        signal.Kind = nkComments;
        signal.Icon = 1059;
        signal.Tip = Cp("Новые комментарии");
    } else if (state.FriendsHaveNew) {
        signal.Kind = nkFriends;
        signal.Icon = 1060;
        signal.Tip = Cp("Новые записи friends");
    }
    return signal;
}

bool FriendsHaveNewPosts(const TFriendList& friends) {
    return std::any_of(friends.Items.begin(), friends.Items.end(),
                       [](const TFriend& item) { return item.NewPosts > 0; });
}
