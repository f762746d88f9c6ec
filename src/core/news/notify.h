#pragma once

#include <string>
#include <vector>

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

// Kinds of news the tray icon blinks for; the tray keeps it as NewsKind, and a
// click on the icon opens the tab of that kind.
enum class TNewsKind { None = 0, Comments = 1, Mail = 2, Friends = 3 };

struct TNewsSignal {
    TNewsKind Kind = TNewsKind::None;
    std::string Tip; // windows-1251
};

// The decision of NotifyNews: one kind at most, mail before comments before
// friends; none while nobody is logged in, FlashIcon is off or the window is
// visible (the tab captions show the counts then).
TNewsSignal DecideNews(const TNewsState& state);

// What one check brought that was not there before it (texts in windows-1251).
struct TFreshNews {
    struct Item {
        std::string Who;  // sender, comment author or friend
        std::string What; // letter title, comment text, or the friend's count of new entries
    };
    std::vector<Item> Letters;
    std::vector<Item> Comments;
    std::vector<Item> Friends;
    int FriendEntries = 0; // new entries of all friends together

    bool Empty() const { return Letters.empty() && Comments.empty() && FriendEntries <= 0; }
};

// The desktop notification of fresh news: the summary counts what is new
// ("2 новых письма, 1 комментарий"), the body names a few senders and titles,
// one a line, as plain text. Both empty when nothing is new.
struct TNewsMessage {
    std::string Summary;
    std::string Body;
};
TNewsMessage DescribeNews(const TFreshNews& news);

// "1 новое письмо", "2 новых письма", "5 новых писем"...: n with the Russian
// form of the noun that goes with it (forms for 1, 2-4 and 5).
std::string CountedNoun(int n, const char* one, const char* few, const char* many);

// True when some friend has NewPosts > 0 (TFriendList::HasNew also counts negative ones).
bool FriendsHaveNewPosts(const TFriendList& friends);
