#pragma once

#include <string>

class TFriendList;

// What the window knows after a check, as the news signal needs it.
struct TNewsState {
    bool LoggedIn = false;
    bool FlashIcon = false;      // the user's setting
    bool WindowVisible = false;  // the main window is shown
    int UnreadCount = 0;         // unread letters in Inbox, old ones included
    int CommentCount = 0;        // comments the last check added to the kept list
    bool FriendsHaveNew = false; // some friend has NewPosts > 0
};

// Kinds of news the tray icon blinks for; the tray keeps it as NewsKind.
enum TNewsKind { nkNone = 0, nkComments = 1, nkMail = 2, nkFriends = 3 };

struct TNewsSignal {
    int Kind = nkNone;
    int Icon = 0;    // the kind's icon, blinking with the transparent one (1053)
    std::string Tip; // windows-1251
};

// The decision of NotifyNews: one kind at most, mail before comments before
// friends; none while nobody is logged in, FlashIcon is off or the window is
// visible (the tab captions show the counts then).
TNewsSignal DecideNews(const TNewsState& state);

// True when some friend has NewPosts > 0 (TFriendList::HasNew also counts negative ones).
bool FriendsHaveNewPosts(const TFriendList& friends);
