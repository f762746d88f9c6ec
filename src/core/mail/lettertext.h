#pragma once

#include "core/mail/kmail.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Texts the mail view and the letter editor build from letters and templates.

// "Re: " + title.
std::string ReplyTitle(std::string_view title);
// The quoted body of a reply: CR LF, then each line of text followed by CR LF,
// non-empty lines preceded by ">> ", then CR LF. Lines end at CR LF, a lone CR
// or a lone LF; a break at the very end adds no empty line.
std::string ReplyText(std::string_view text);
// "Fwd: " + title.
std::string ForwardTitle(std::string_view title);
// The forwarded body: a header naming sender and recipient, a rule of 51
// hyphens, an empty line, then the original text unchanged.
std::string ForwardText(const TLetter& original);

// The new letter the editor opens for a reply to original / a forward of it:
// both date-times now, From = login.
TLetter MakeReplyLetter(const TLetter& original, const std::string& login);
TLetter MakeForwardLetter(const TLetter& original, const std::string& login);

struct TTemplatedMessage {
    std::string Text;
    std::size_t Caret = 0; // byte offset of the body's start in Text
};

// header ("<userto>" -> userTo, first occurrence), CR LF CR LF, body, CR LF CR LF,
// footer ("<userfrom>" -> login, first occurrence).
TTemplatedMessage ApplyTemplates(const std::string& kmHeader, const std::string& kmFooter, const std::string& userTo,
                                 const std::string& login, const std::string& body);

// The editor keeps at most this many recent recipients and subjects.
inline constexpr std::size_t kMaxRecent = 20;

// Moves to to the end of recentTo (an entry equal ignoring case is dropped
// first); the oldest entry goes when the list grows beyond kMaxRecent.
void AddRecentTo(std::vector<std::string>& recentTo, const std::string& to);
// Appends title even when empty or present; the oldest goes beyond kMaxRecent.
void AddRecentTitle(std::vector<std::string>& recentTitles, const std::string& title);
// Both, as a successful send or save in the editor does.
void RememberRecent(TKMailBox& box, const std::string& to, const std::string& title);
