/*
 * Tests how entry text is measured and limited. EditorTextLength counts characters as the editor
 * shows them: it drops the [B], [I] and [U] codes and their closers in any letter case, keeps
 * anything else in brackets as text, and counts each line break as two. CheckEntryTitle and
 * CheckEntryText throw an Exception whose message names the limit and the measured length.
 */
#include "core/entries/entrylimits.h"

#include "core/error.h"
#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

TEST(EntryLimitsTest, TextCountsAsTheEditorShowsIt) {
    const struct {
        std::string Codes;
        int Length;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {Cp("тест"), 4},
        {"[B]ab[/B]", 2},
        {"[b]a[/B][i][/I][U]b[/u]", 2}, // any letter case, pairs or not
        {"a[B]b", 2},
        {"[/I]x", 1},
        {"[X]y", 4}, // not a code
        {"[B", 2},
        {"a\r\nb", 4}, // a line break counts as two
        {"a\nb", 4},
        {"a\rb", 4},
        {"\r\n\r\n", 4},
        {"\n\r", 4},
        {"a\r[B]\nb", 4}, // a code between CR and LF
    };
    // A CR and an LF joined only by a code count as one break of two, so codes are removed before
    // breaks are counted. LF followed by CR is two breaks, four in all.
    for (const auto& c : cases)
        EXPECT_EQ(c.Length, EditorTextLength(c.Codes)) << c.Codes;
}

TEST(EntryLimitsTest, TitleAndTextOverTheLimitsAreRefused) {
    // Gives the Exception's message, or an empty string when the check passes.
    const auto refusal = [](const std::function<void()>& check) -> std::string {
        try {
            check();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    };
    const std::string letter = Cp("ж");
    std::string title200;
    for (int i = 0; i < 200; ++i)
        title200 += letter;
    // The title is counted in characters, not bytes: 200 copies of this letter pass, and one more
    // ASCII letter makes 201.
    EXPECT_EQ("", refusal([&] { CheckEntryTitle(title200); }));
    EXPECT_EQ(Cp("Заголовок записи длиннее 200 символов: 201"), refusal([&] { CheckEntryTitle(title200 + "x"); }));

    // The codes count for nothing and CRLF counts two, so 4998 + 2 + 5000 is exactly 10000.
    const std::string text10000 = "[B]" + std::string(4998, 'a') + "\r\n" + std::string(5000, 'b') + "[/B]";
    EXPECT_EQ("", refusal([&] { CheckEntryText(text10000); }));
    EXPECT_EQ(Cp("Текст записи длиннее 10000 символов: 10001"), refusal([&] { CheckEntryText(text10000 + "c"); }));
    // A lone LF also counts two, so 9999 letters and one LF make 10001.
    EXPECT_EQ(Cp("Текст записи длиннее 10000 символов: 10001"),
              refusal([&] { CheckEntryText(std::string(9999, 'a') + "\n"); }));
}
