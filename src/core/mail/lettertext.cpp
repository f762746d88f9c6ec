/*
 * Builds the texts of reply and forward letters, fills the editor's header and footer templates
 * and keeps a store's recent recipient and title lists. The reply and forward helpers derive a
 * title and a quoted or headed body from an original letter. MakeReplyLetter and MakeForwardLetter
 * combine them into new letters from login, dated now by TLetter's constructor. RememberRecent
 * updates both recent lists, which are oldest first and trimmed to kMaxRecent.
 */
#include "core/mail/lettertext.h"

#include "core/net/reply.h"
#include "core/text/cp1251.h"

#include <algorithm>

std::string ReplyTitle(std::string_view title) {
    return "Re: " + std::string(title);
}

// Quotes each non-empty line with ">> ", ends every line with CR LF and wraps the whole in a
// leading and a trailing CR LF: "a\r\n\r\nb" gives "\r\n>> a\r\n\r\n>> b\r\n\r\n", and empty text
// gives "\r\n\r\n".
std::string ReplyText(std::string_view text) {
    std::string out = "\r\n";
    out.reserve(text.size() + text.size() / 8 + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > pos) {
            out += ">> ";
            out.append(text, pos, end - pos);
        }
        out += "\r\n";
        pos = end;
        if (pos < text.size()) {
            // CR LF is one break; a lone CR or LF is one too.
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        }
    }
    out += "\r\n";
    return out;
}

std::string ForwardTitle(std::string_view title) {
    return "Fwd: " + std::string(title);
}

std::string ForwardText(const TLetter& original) {
    static const std::string head = Cp("-----Пересылаемое письмо-----\r\nОт: \t");
    static const std::string to = Cp("\r\nК: \t");
    static const std::string rule = "\r\n" + std::string(51, '-') + "\r\n\r\n";
    return head + original.From + to + original.To + rule + original.Text;
}

TLetter MakeReplyLetter(const TLetter& original, const std::string& login) {
    TLetter letter;
    letter.From = login;
    letter.To = original.From;
    letter.Title = ReplyTitle(original.Title);
    letter.Text = ReplyText(original.Text);
    return letter;
}

// To is left empty for the user to fill in.
TLetter MakeForwardLetter(const TLetter& original, const std::string& login) {
    TLetter letter;
    letter.From = login;
    letter.Title = ForwardTitle(original.Title);
    letter.Text = ForwardText(original);
    return letter;
}

TTemplatedMessage ApplyTemplates(const std::string& kmHeader, const std::string& kmFooter, const std::string& userTo,
                                 const std::string& login, const std::string& body) {
    const std::string header = ReplaceFirst(kmHeader, "<userto>", userTo);
    const std::string footer = ReplaceFirst(kmFooter, "<userfrom>", login);
    TTemplatedMessage message;
    message.Text = header + "\r\n\r\n" + body + "\r\n\r\n" + footer;
    // The caret lands where the body starts, just after the header and its two CR LF pairs.
    message.Caret = header.size() + 4;
    return message;
}

namespace {

// The lists are oldest first, so trimming from the front keeps the newest kMaxRecent entries.
void DropOldest(std::vector<std::string>& list) {
    if (list.size() > kMaxRecent)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxRecent));
}

} // namespace

void AddRecentTo(std::vector<std::string>& recentTo, const std::string& to) {
    const auto same = std::find_if(recentTo.begin(), recentTo.end(),
                                   [&to](const std::string& entry) { return SameTextCI(entry, to); });
    // An entry equal ignoring case is moved to the end with the new spelling rather than appearing
    // twice.
    if (same != recentTo.end())
        recentTo.erase(same);
    recentTo.push_back(to);
    DropOldest(recentTo);
}

void AddRecentTitle(std::vector<std::string>& recentTitles, const std::string& title) {
    // Titles are not deduplicated; every call appends one.
    recentTitles.push_back(title);
    DropOldest(recentTitles);
}

void RememberRecent(TKMailBox& box, const std::string& to, const std::string& title) {
    AddRecentTo(box.RecentTo, to);
    AddRecentTitle(box.RecentTitles, title);
}
