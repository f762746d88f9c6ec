/*
 * Turns the state after a check into the tray signal and the desktop notification. DecideNews
 * picks one kind of news for the icon. DescribeNews builds the summary from counts worded by
 * CountedNoun, and the body from the first few items, each flattened by OneLine.
 */
#include "core/news/notify.h"

#include "core/friends/friendlist.h"
#include "core/text/cp1251.h"

#include <algorithm>

TNewsSignal DecideNews(const TNewsState& state) {
    TNewsSignal signal;
    if (!state.LoggedIn || !state.FlashIcon || state.WindowVisible)
        return signal;
    if (state.UnreadCount > 0) {
        signal.Kind = TNewsKind::Mail;
        signal.Tip = Cp("Новые сообщения Zimlo");
    } else if (state.CommentCount > 0) {
        signal.Kind = TNewsKind::Comments;
        signal.Tip = Cp("Новые комментарии");
    } else if (state.FriendsHaveNew) {
        signal.Kind = TNewsKind::Friends;
        signal.Tip = Cp("Новые записи friends");
    }
    return signal;
}

std::string CountedNoun(int n, const char* one, const char* few, const char* many) {
    // Russian agreement by the last digits: 1, 21 and 101 take one; 2-4 and 22-24 take few; 0,
    // 5-20 and 112 take many. A negative n leaves last below 1, so it takes many.
    const int last = n % 10;
    const int lastTwo = n % 100;
    const char* form = many;
    if (last == 1 && lastTwo != 11)
        form = one;
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        form = few;
    return std::to_string(n) + " " + Cp(form);
}

namespace {

// The body shows this many lines of names and titles at most.
constexpr std::size_t kBodyLines = 4;
// A comment's text is cut to a line's worth.
constexpr std::size_t kWhatLength = 60;

// Control bytes, line breaks and tabs among them, become spaces so each item stays on one body
// line; text over 60 bytes is cut to 60 and "..." follows.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    if (text.size() > kWhatLength)
        text = text.substr(0, kWhatLength) + "...";
    return text;
}

} // namespace

TNewsMessage DescribeNews(const TFreshNews& news) {
    TNewsMessage message;
    // Only the first part says "new": "2 новых письма, 1 комментарий".
    auto part = [&message](int n, const char* const fresh[3], const char* const plain[3]) {
        if (n <= 0)
            return;
        const bool first = message.Summary.empty();
        const char* const* forms = first ? fresh : plain;
        message.Summary += (first ? "" : ", ") + CountedNoun(n, forms[0], forms[1], forms[2]);
    };
    static const char* const freshLetters[3] = {"новое письмо", "новых письма", "новых писем"};
    static const char* const letters[3] = {"письмо", "письма", "писем"};
    static const char* const freshComments[3] = {"новый комментарий", "новых комментария", "новых комментариев"};
    static const char* const comments[3] = {"комментарий", "комментария", "комментариев"};
    static const char* const freshEntries[3] = {"новая запись друзей", "новые записи друзей", "новых записей друзей"};
    static const char* const entries[3] = {"запись друзей", "записи друзей", "записей друзей"};
    // Friend entries are counted by FriendEntries, not by the size of Friends.
    part(static_cast<int>(news.Letters.size()), freshLetters, letters);
    part(static_cast<int>(news.Comments.size()), freshComments, comments);
    part(news.FriendEntries, freshEntries, entries);

    std::vector<std::string> lines;
    std::size_t total = 0;
    // Walks letters, then comments, then friends, keeping the first four lines but counting every
    // item: 3 letters and 3 comments give 4 lines and "и ещё 2".
    for (const auto* items : {&news.Letters, &news.Comments, &news.Friends})
        for (const TFreshNews::Item& item : *items) {
            ++total;
            if (lines.size() < kBodyLines)
                lines.push_back(OneLine(item.Who) + ": " + OneLine(item.What));
        }
    for (const std::string& line : lines)
        message.Body += (message.Body.empty() ? "" : "\n") + line;
    if (total > lines.size())
        message.Body += Cp("\nи ещё ") + std::to_string(total - lines.size());
    return message;
}

bool FriendsHaveNewPosts(const TFriendList& friends) {
    return std::any_of(friends.Items.begin(), friends.Items.end(),
                       [](const TFriend& item) { return item.NewPosts > 0; });
}
