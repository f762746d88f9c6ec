/*
 * Turns a gathered CheckNews into the check listing or its --json document, and provides the
 * comment row and comment JSON that check and comments share. ShownKinds decides once per call
 * which kinds appear: a kind must be among the requested Kinds bits and, with quiet, must also
 * have news. NewsText prints only the shown kinds, each as a count line followed by indented rows.
 * NewsJson writes an array for every requested kind, even an empty one, and uses quiet only to
 * return an empty string when there is no news at all.
 */
#include "cli/news.h"

#include "cli/json.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/news/checkthread.h"
#include "core/text/cp1251.h"

namespace {

// Which kinds a listing shows: those asked for, and with quiet only those with news.
struct Shown {
    bool Comments;
    bool Letters;
    bool Friends;
};

// Friends count as news only through FriendsGrew, not through a non-empty Friends list, because
// that list holds every friend with unread entries.
Shown ShownKinds(const CheckNews& news, bool quiet) {
    return {(news.Kinds & ckComments) && (!quiet || !news.Comments.empty()),
            (news.Kinds & ckKMail) && (!quiet || !news.Letters.empty()),
            (news.Kinds & ckFriends) && (!quiet || news.FriendsGrew)};
}

} // namespace

std::string CommentRow(const TComment& c) {
    // Date and time share one field, separated by a space; the post text that CommentJson includes
    // is left out of the row.
    return ListingField(c.CommentDate) + " " + ListingField(c.CommentTime) + "\t" + ListingField(c.UserName) + "\t" +
           ListingField(c.CommentText) + "\t" + ListingField(c.Url);
}

std::string CommentLine(const TComment& c) {
    return "  " + CommentRow(c) + "\n";
}

JsonObject CommentJson(const TComment& c) {
    JsonObject object;
    object.Text("date", c.CommentDate)
        .Text("time", c.CommentTime)
        .Text("user", c.UserName)
        .Text("text", c.CommentText)
        .Text("url", c.Url)
        .Text("post", c.PostText);
    return object;
}

std::string CommentsJson(const std::vector<TComment>& comments) {
    std::vector<std::string> items;
    for (const TComment& c : comments)
        items.push_back(CommentJson(c).Str());
    return JsonArray(items);
}

std::string NewsText(const CheckNews& news, bool quiet) {
    const Shown shown = ShownKinds(news, quiet);
    std::string text;
    if (shown.Comments) {
        text += Cp("Новые комментарии: ") + Number(static_cast<long long>(news.Comments.size())) + "\n";
        for (const TComment& c : news.Comments)
            text += CommentLine(c);
    }
    if (shown.Letters) {
        text += Cp("Новые письма: ") + Number(static_cast<long long>(news.Letters.size())) + "\n";
        // Letters are numbered from 1 in stored order, where 1 is the newest.
        for (std::size_t i = 0; i < news.Letters.size(); ++i)
            text += "  " + Number(static_cast<long long>(i + 1)) + "\t" + ListingField(news.Letters[i].From) + "\t" +
                    ListingField(news.Letters[i].Title) + "\n";
    }
    if (shown.Friends) {
        // The header gives UnreadTotal, the sum of unread entries, not the number of friends
        // listed below it.
        text += Cp("Новые записи друзей: ") + Number(news.UnreadTotal) + "\n";
        for (const CheckNews::Friend& item : news.Friends)
            text += "  " + ListingField(item.Name) + "\t" + Number(item.NewEntries) + "\n";
    }
    return text;
}

std::string NewsJson(const CheckNews& news, bool quiet) {
    const Shown shown = ShownKinds(news, quiet);
    // Quiet with no news gives an empty result, so nothing is printed; otherwise every requested
    // kind is written, quiet or not.
    if (quiet && !shown.Comments && !shown.Letters && !shown.Friends)
        return std::string();
    JsonObject document;
    if (news.Kinds & ckComments)
        document.Raw("comments", CommentsJson(news.Comments));
    if (news.Kinds & ckKMail) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < news.Letters.size(); ++i)
            items.push_back(JsonObject()
                                .Number("number", static_cast<long long>(i + 1))
                                .Text("from", news.Letters[i].From)
                                .Text("title", news.Letters[i].Title)
                                .Str());
        document.Raw("letters", JsonArray(items));
    }
    if (news.Kinds & ckFriends) {
        std::vector<std::string> items;
        for (const CheckNews::Friend& item : news.Friends)
            items.push_back(JsonObject().Text("name", item.Name).Number("newEntries", item.NewEntries).Str());
        document.Raw("friends", JsonArray(items));
    }
    return document.Str();
}
