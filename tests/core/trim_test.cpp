/*
 * Checks that Trim strips only space, tab, CR and LF, and only from both ends, and that it returns
 * a view into the given text rather than a copy.
 */
#include "core/text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Trim, DropsBlanksAtBothEndsOnly) {
    const struct {
        const char* Text;
        const char* Trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"host", "host"},
        {"  host:8080\r\n", "host:8080"},
        {"\tchunked ", "chunked"},
        {"a b\tc", "a b\tc"}, // inner blanks stay
        {"\vx\f", "\vx\f"},   // only space, tab, CR and LF count as blanks
        {"service = x", "service = x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Trimmed, std::string(Trim(c.Text))) << '"' << c.Text << '"';
}

TEST(Trim, KeepsAViewIntoTheText) {
    const std::string text = "  12 ";
    const std::string_view trimmed = Trim(text);
    // The view starts two characters into the original buffer, so no copy was made.
    EXPECT_EQ(text.data() + 2, trimmed.data());
    EXPECT_EQ(2u, trimmed.size());
}

} // namespace
