/*
 * Tests the mail-text helpers by exact byte comparison. They cover quoting a reply, building reply
 * and forward letters from an original, and wrapping a body in header and footer templates while
 * reporting where the body starts. They also cover the capped lists of recent recipients and
 * titles. Non-ASCII literals pass through Cp, so the expected values are in the same CP1251 bytes
 * that the code produces.
 */
#include "core/mail/lettertext.h"

#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ReplyText opens with one CRLF, puts ">> " before every non-empty line, leaves empty lines bare
// and closes with an extra CRLF. A break at the very end adds no empty line, so "end" plus CR
// quotes as a single line, and empty text yields only the two framing CRLFs.
TEST(ReplyText, QuotesEveryLineAndKeepsEmptyLinesBare) {
    struct Case {
        std::string Text, Want;
    };
    const Case cases[] = {
        {"", "\r\n\r\n"},
        {"one", "\r\n>> one\r\n\r\n"},
        // two lines with an empty one between them, ending with a break
        {"first\r\n\r\nsecond\r\n", "\r\n>> first\r\n\r\n>> second\r\n\r\n"},
        // lone CR and lone LF are breaks too; LF CR is two breaks
        {"a\rb\nc\n\rd", "\r\n>> a\r\n>> b\r\n>> c\r\n\r\n>> d\r\n\r\n"},
        {"\r\n", "\r\n\r\n\r\n"},
        {"\r\n\r\nx", "\r\n\r\n\r\n>> x\r\n\r\n"},
        {"end\r", "\r\n>> end\r\n\r\n"},
        {">> old\r\n", "\r\n>> >> old\r\n\r\n"},
        {" ", "\r\n>>  \r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Want, ReplyText(c.Text)) << c.Text;
}

// The reply comes from the given account and goes to the original's sender. Its title gets "Re: "
// and its text is quoted through ReplyText. Time and TimeSent hold the same stamp, and Id and Read
// stay zero. The original's To is not used.
TEST(ReplyLetter, AddressesTheSenderWithReTitle) {
    TLetter original(1.0);
    original.From = "alice";
    original.To = "me";
    original.Title = Cp("Вопрос");
    original.Text = "hi";
    // Taken before the call, so a Time at or after it shows the reply is stamped at creation
    // rather than given the original's time.
    const TDateTime before = Now();
    const TLetter reply = MakeReplyLetter(original, "me");
    EXPECT_EQ("me", reply.From);
    EXPECT_EQ("alice", reply.To);
    EXPECT_EQ("Re: " + Cp("Вопрос"), reply.Title);
    EXPECT_EQ("\r\n>> hi\r\n\r\n", reply.Text);
    EXPECT_GE(reply.Time, before);
    EXPECT_EQ(reply.Time, reply.TimeSent);
    EXPECT_EQ(0, reply.Id);
    EXPECT_EQ(0, reply.Read);
}

// A forward has no recipient yet and a "Fwd: " title. Its text is a header block naming the
// original sender and recipient, each after a tab, then a dashed rule, one empty line and the
// original text unquoted.
TEST(ForwardLetter, HeaderRuleAndOriginalText) {
    TLetter original(1.0);
    original.From = "alice";
    original.To = "bob";
    original.Title = "News";
    original.Text = "line 1\r\nline 2";
    const TLetter forward = MakeForwardLetter(original, "me");
    EXPECT_EQ("me", forward.From);
    EXPECT_EQ("", forward.To);
    EXPECT_EQ("Fwd: News", forward.Title);
    const std::string want = Cp("-----Пересылаемое письмо-----\r\nОт: \talice\r\nК: \tbob\r\n") +
                             "---------------------------------------------------\r\n\r\nline 1\r\nline 2";
    EXPECT_EQ(want, forward.Text);
    // No run of 52 dashes anywhere pins the rule's length: a rule one dash longer would fail here.
    EXPECT_EQ(std::string::npos, forward.Text.find(std::string(52, '-')));
}

TEST(ApplyTemplates, DefaultTemplatesWrapTheBody) {
    const std::string header = Cp("Здравствуйте, <userto>!");
    const std::string footer = Cp("--\r\nC уважением, <userfrom>");
    const TTemplatedMessage m = ApplyTemplates(header, footer, "bob", "me", "");
    EXPECT_EQ(Cp("Здравствуйте, bob!\r\n\r\n\r\n\r\n--\r\nC уважением, me"), m.Text);
    EXPECT_EQ(Cp("Здравствуйте, bob!").size() + 4, m.Caret);
}

// Each template has only its first placeholder replaced. The caret is the header length plus the 4
// bytes of two CRLFs: "bob <userto>" is 12 bytes, so the caret is 16, and an empty header gives 4.
TEST(ApplyTemplates, ReplacesOnlyTheFirstPlaceholder) {
    struct Case {
        std::string Header, Footer, Body, Want;
        std::size_t Caret;
    };
    const Case cases[] = {
        {"<userto> <userto>", "<userfrom>/<userfrom>", "B", "bob <userto>\r\n\r\nB\r\n\r\nme/<userfrom>", 16},
        {"Hi", "Bye", "B", "Hi\r\n\r\nB\r\n\r\nBye", 6},
        {"", "", "text", "\r\n\r\ntext\r\n\r\n", 4},
        // placeholders are case-sensitive, and each belongs to its own template
        {"<USERTO><userfrom>", "<userto>", "", "<USERTO><userfrom>\r\n\r\n\r\n\r\n<userto>", 22},
    };
    for (const Case& c : cases) {
        const TTemplatedMessage m = ApplyTemplates(c.Header, c.Footer, "bob", "me", c.Body);
        EXPECT_EQ(c.Want, m.Text) << c.Header;
        EXPECT_EQ(c.Caret, m.Caret) << c.Header;
        // In every case the caret lands on the body's first byte, even when the body is empty.
        EXPECT_EQ(0u, m.Text.compare(m.Caret, c.Body.size(), c.Body));
    }
}

// An entry that is equal ignoring case, Cyrillic letters included, is removed and the new spelling
// is appended, so the latest use is always last.
TEST(RecentLists, RecipientMovesToTheEndIgnoringCase) {
    std::vector<std::string> recent = {"alice", Cp("Петя"), "bob"};
    AddRecentTo(recent, Cp("пЕТЯ"));
    EXPECT_EQ((std::vector<std::string>{"alice", "bob", Cp("пЕТЯ")}), recent);
    AddRecentTo(recent, "carol");
    EXPECT_EQ((std::vector<std::string>{"alice", "bob", Cp("пЕТЯ"), "carol"}), recent);
}

TEST(RecentLists, TwentyFirstRecipientDropsTheOldest) {
    std::vector<std::string> recent;
    for (int i = 0; i < 20; ++i)
        AddRecentTo(recent, "user" + std::to_string(i));
    ASSERT_EQ(20u, recent.size());
    AddRecentTo(recent, "USER5"); // already there: no drop
    EXPECT_EQ(20u, recent.size());
    EXPECT_EQ("user0", recent.front());
    EXPECT_EQ("USER5", recent.back());
    AddRecentTo(recent, "new");
    ASSERT_EQ(20u, recent.size());
    EXPECT_EQ("user1", recent.front());
    EXPECT_EQ("new", recent.back());
}

// Recipients are deduplicated but titles are not, and empty titles are kept. Of 21 calls
// alternating "same" and "", the first is dropped to stay at 20, which leaves "" in front and the
// last "same" at the back.
TEST(RecentLists, TitlesRepeatAndMayBeEmpty) {
    TKMailBox box("me", "/nonexistent/kmail.bin");
    for (int i = 0; i < 21; ++i)
        RememberRecent(box, "bob", i % 2 ? "" : "same");
    EXPECT_EQ(std::vector<std::string>{"bob"}, box.RecentTo);
    ASSERT_EQ(20u, box.RecentTitles.size());
    EXPECT_EQ("", box.RecentTitles.front()) << "the first (\"same\") was dropped";
    EXPECT_EQ("same", box.RecentTitles.back());
}

} // namespace
