#pragma once

#include "cli/json.h"
#include "core/news/commentlist.h"

#include <cstdint>
#include <string>
#include <vector>

// What one news check brought, gathered before anything is printed, and its
// forms on stdout. Texts are windows-1251, as the stores keep them.
struct CheckNews {
    struct Letter {
        std::string From;
        std::string Title;
    };
    struct Friend {
        std::string Name;
        std::int32_t NewEntries = 0;
    };

    std::uint8_t Kinds = 0;         // the TCheckKind bits that were asked for
    std::vector<TComment> Comments; // added by this check
    std::vector<Letter> Letters;    // added by this check, newest first: 1 is the newest
    std::vector<Friend> Friends;    // every friend with unread entries, in the list's order
    long long UnreadTotal = 0;      // the unread entries of all friends
    bool FriendsGrew = false;       // some friend has more unread entries than before
};

// The listing: a header line and the items of each kind asked for. quiet leaves
// out a kind without news, so a check without any prints nothing.
std::string NewsText(const CheckNews& news, bool quiet);
// The --json document: one array per kind asked for; empty when quiet and nothing is new.
std::string NewsJson(const CheckNews& news, bool quiet);

// One kept comment as a listing row and the comments as a JSON array: the same
// for check and comments. CommentRow is the row's fields (no indent, no line
// feed), CommentJson one comment's object.
std::string CommentLine(const TComment& comment);
std::string CommentRow(const TComment& comment);
std::string CommentsJson(const std::vector<TComment>& comments);
JsonObject CommentJson(const TComment& comment);
