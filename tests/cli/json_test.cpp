// quorvel-cli's JSON strings: whatever bytes a text holds, the result is one
// well-formed JSON string with no control character in it.

#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CliJson, StringsAreEscapedAndWellFormed) {
    const struct {
        const char* What;
        std::string In;
        std::string Out;
    } cases[] = {
        {"plain", "abc", "\"abc\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"C0 and DEL", std::string("\n\t\r\x01\x1b\x7f", 6), "\"\\u000a\\u0009\\u000d\\u0001\\u001b\\u007f\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"C1", "x\xc2\x85\xc2\x9b", "\"x\\u0085\\u009b\""},
        {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
        {"Cyrillic and beyond the BMP", "жизнь \xf0\x9f\x98\x80", "\"жизнь \xf0\x9f\x98\x80\""},
        {"a byte that starts nothing", "a\xff", "\"a\xef\xbf\xbd\""},
        {"a lone continuation", "\x80z", "\"\xef\xbf\xbdz\""},
        {"cut short", "z\xd0", "\"z\xef\xbf\xbd\""},
        {"overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    // The case name is printed with a failure to show which input broke.
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.In), c.Out) << c.What;
}

TEST(CliJson, ObjectsConvertTheCoresTexts) {
    // windows-1251 "жЖ", Windows and old Mac line breaks, a quote.
    const std::string text = JsonObject()
                                 .Text("text", "\xe6\xc6\r\nb\rc\"")
                                 .Number("id", -7)
                                 .Bool("read", false)
                                 .Raw("list", JsonArray({"1", JsonString("x")}))
                                 .Str();
    // Keys come out in the order they were added. Raw inserts the array text unquoted, and the
    // array takes its items as they are, so "1" stays a number and JsonString("x") a string.
    EXPECT_EQ(text, "{\"text\":\"жЖ\\u000ab\\u000ac\\\"\",\"id\":-7,\"read\":false,\"list\":[1,\"x\"]}");
    EXPECT_EQ(JsonObject().Str(), "{}");
    // Empty builders still give well-formed documents.
    EXPECT_EQ(JsonArray({}), "[]");
}

} // namespace
