#include "core/net/reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TagCase {
    std::string Text;
    std::string Name;
    std::string Value;
};

TEST(ReadTag, CutsTheFirstElementOfTheName) {
    const TagCase cases[] = {
        {"<status>OK</status>", "status", "OK"},
        {"<status>OK</status>", "stat", ""},
        {"<count></count>", "count", ""},
        {"</x>...<x>5</x>", "x", ""}, // the closing tag is searched from the start
        {"<x>5", "x", ""},            // no closing tag
        {"<x>5</X>", "x", ""},        // names are case-sensitive
        {"<a><a>x</a></a>", "a", "<a>x"},
        {"<post10>ten</post10><post1>one</post1>", "post1", "one"},
        {"<post10>ten</post10>", "post1", ""},
        {"<x id=\"1\">5</x>", "x", ""},
        {"<x>first</x><x>second</x>", "x", "first"},
        {"<x> a\r\n&amp; </x>", "x", " a\r\n&amp; "}, // no trimming, no entity decoding
        {"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n<body><count>2</count></body>", "count", "2"},
        {std::string("<x>5</x>", 8) + std::string("\0<y>6</y>", 9), "y", ""}, // a C string ends at its zero
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(c.Value, ReadTag(c.Text, c.Name)) << c.Text << " / " << c.Name;
}

TEST(ReadTag, ReachesNestedElements) {
    const std::string reply = "<body><comments><count>2</count><post1><id>7</id></post1>"
                              "<post2><id>8</id></post2></comments></body>";
    const std::string comments = ReadTag(ReadTag(reply, "body"), "comments");
    EXPECT_EQ("2", ReadTag(comments, "count"));
    EXPECT_EQ("8", ReadTag(ReadTag(comments, "post2"), "id"));
    EXPECT_EQ("", ReadTag(ReadTag(comments, "post3"), "id"));
}

struct DigestCase {
    std::string Text;
    int Limit;
    std::string Result;
};

TEST(Digest, DropsStyleCodesAndCutsAtTheLimit) {
    const DigestCase cases[] = {
        {"[b]Hello[/b]\r\nworld", 300, "Hello  world"},
        {"0123456789", 10, "0123456789"},
        {"0123456789", 9, "012345678..."},
        {"abc[/B]", 3, "abc..."}, // only codes left, yet the input was not consumed
        {"[I]x[/i][u]y[/U]", 2, "xy..."},
        {"[I]x[/i][u]y[/U]", 3, "xy"},
        {"[S]x[/S] [b", 100, "[S]x[/S] [b"},
        {"", 5, ""},
        {"abc", 0, "..."},
        {"\n\r", 5, "  "},
        {"ab[B]cdef", 3, "abc..."},
        {"[b][i][u]x[/u][/i][/b]", 1, "x..."},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(c.Result, Digest(c.Text, c.Limit)) << c.Text << " / " << c.Limit;
        // The list keeps only the beginning a digest is made of.
        const std::size_t source = DigestSource(c.Text, c.Limit);
        EXPECT_LE(source, c.Text.size());
        EXPECT_EQ(c.Result, Digest(c.Text.substr(0, source), c.Limit)) << c.Text << " / " << c.Limit;
    }
}

TEST(ReplaceFirst, ReplacesOnlyTheFirstOccurrence) {
    EXPECT_EQ("a+b-c", ReplaceFirst("a-b-c", "-", "+"));
    EXPECT_EQ("Hi, anna! <userto>", ReplaceFirst("Hi, <userto>! <userto>", "<userto>", "anna"));
    EXPECT_EQ("a-b-c", ReplaceFirst("a-b-c", "", "+"));
    EXPECT_EQ("a-b-c", ReplaceFirst("a-b-c", "x", "+"));
    EXPECT_EQ("", ReplaceFirst("<a>", "<a>", ""));
    EXPECT_EQ("<USERTO>", ReplaceFirst("<USERTO>", "<userto>", "x"));
}

TEST(TagToInt, ReadsSignedDecimalsAndFallsBackOnAnythingElse) {
    EXPECT_EQ(42, TagToInt("42"));
    EXPECT_EQ(-7, TagToInt("-7"));
    EXPECT_EQ(7, TagToInt("+7"));
    EXPECT_EQ(2147483647, TagToInt("2147483647"));
    EXPECT_EQ(-2147483647 - 1, TagToInt("-2147483648"));
    for (const char* bad :
         {"", "-", "+", "2147483648", "-2147483649", "99999999999999999999", "12a", " 1", "1 ", "0x10", "1.5"})
        EXPECT_EQ(-3, TagToInt(bad, -3)) << bad;
    EXPECT_EQ(0, TagToInt("abc"));
}

} // namespace
