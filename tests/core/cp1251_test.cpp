/*
 * Checks that UnknownCp1251Characters lists each code point windows-1251 lacks once, in first-seen
 * order, with a bad UTF-8 byte reported as U+FFFD. It also checks that CodePointNames joins them
 * as comma-separated U+ names, and that Utf8ToCp1251 writes '?' only when that list is not empty.
 */
#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What windows-1251 cannot hold is named before anything is stored as "?".
TEST(Cp1251Test, UnknownCharactersAreNamedOnceInOrder) {
    struct Case {
        std::string Utf8;
        std::vector<char32_t> Unknown;
        std::string Names;
    };
    const std::vector<Case> cases = {
        {"plain ASCII, Привет, ёЁ, № € «»", {}, ""},
        {"smile 😀 and é, again 😀", {0x1F600, 0xE9}, "U+1F600, U+00E9"},
        {"ÿ", {0xFF}, "U+00FF"},
        {"bad \xff byte", {0xFFFD}, "U+FFFD"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnknownCp1251Characters(c.Utf8), c.Unknown) << c.Utf8;
        EXPECT_EQ(CodePointNames(UnknownCp1251Characters(c.Utf8)), c.Names) << c.Utf8;
        // Exactly these become "?" in the conversion.
        const std::string converted = Utf8ToCp1251(c.Utf8);
        // A '?' already in the input makes the right side true, so such input passes only when
        // nothing is unknown.
        EXPECT_EQ(c.Unknown.empty(), converted.find('?') == std::string::npos || c.Utf8.find('?') != std::string::npos)
            << c.Utf8;
    }
}

} // namespace
