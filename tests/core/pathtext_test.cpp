#include "core/text/pathtext.h"

#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathTextTest, TellsUtf8FromOtherBytes) {
    const struct {
        std::string Bytes;
        bool Valid;
    } cases[] = {
        {"", true},
        {"/tmp/pic.gif", true},
        {"/home/анна/картинка.gif", true},
        {"/home/jürgen/€ 😀.jpg", true},
        {Cp("/home/анна/картинка.gif"), false}, // windows-1251
        {"\xC0\xAF", false},                    // overlong "/"
        {"\xE0\x80\xAF", false},                // overlong "/"
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // beyond U+10FFFF
        {"abc\xD0", false},                     // cut in the middle of a character
        {"\xD0\xB0\x80", false},                // a stray continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Valid, IsValidUtf8(c.Bytes)) << c.Bytes;
}

// UTF-8 paths (this program's) and windows-1251 ones (another program's) both
// show as their characters.
TEST(PathTextTest, ShowsEitherKindOfStoredPath) {
    const std::string utf8 = "/tmp/картинка.gif";
    const std::string cp1251 = Cp(utf8);
    EXPECT_EQ(cp1251, PathToText(utf8));
    EXPECT_EQ(cp1251, PathToText(cp1251));
    EXPECT_EQ(utf8, PathToUtf8(utf8));
    EXPECT_EQ(utf8, PathToUtf8(cp1251));
    // Characters that windows-1251 lacks stay whole in the window, "?" in messages.
    EXPECT_EQ("/tmp/jürgen.gif", PathToUtf8("/tmp/jürgen.gif"));
    EXPECT_EQ("/tmp/j?rgen.gif", PathToText("/tmp/jürgen.gif"));
    // What the window takes back is the file system's bytes.
    EXPECT_EQ(utf8, Utf8ToPath(PathToUtf8(utf8)));
}
