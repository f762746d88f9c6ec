/*
 * Tests the autostart entry. WriteAutoRun writes a desktop entry file in the autostart folder
 * under the config home, ReadAutoRun reports whether that entry exists and is switched on, and
 * DeleteAutoRun removes it. Some tests point XDG_CONFIG_HOME at a file or make the entry's path a
 * folder to force failures, whose text FailureOf returns. The last test checks the wording the
 * settings dialog wraps around such a failure text.
 */
#include "core/error.h"
#include "core/settings/autorun.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/failureof.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace {

class AutoRun : public ::testing::Test {
protected:
    // The tests build their config home inside Xdg.Dir and set XDG_CONFIG_HOME to paths within it.
    TempXdg Xdg;
};

TEST_F(AutoRun, WriteReadDelete) {
    EXPECT_EQ(ConfigHome() + "/autostart/Vorlinex.desktop", AutoRunPath());
    // Nothing has been written yet, so the entry reads as off.
    EXPECT_FALSE(ReadAutoRun());

    WriteAutoRun("/usr/bin/quorvel");
    EXPECT_TRUE(ReadAutoRun());
    // The whole entry, byte for byte: the Exec line quotes the path and adds -minimize.
    EXPECT_EQ("[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quorvel\n"
              "Exec=\"/usr/bin/quorvel\" -minimize\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n",
              ReadAll(AutoRunPath()));

    // Writing again replaces the entry and leaves nothing else behind.
    WriteAutoRun("/opt/quorvel/bin/quorvel");
    EXPECT_NE(std::string::npos, ReadAll(AutoRunPath()).find("Exec=\"/opt/quorvel/bin/quorvel\" -minimize\n"));
    // A shell test that the autostart folder holds exactly the entry file, so rewriting left no
    // temporary file; exit status 0 means it passed.
    EXPECT_EQ(0, std::system(("test \"$(ls -A '" + ConfigHome() + "/autostart')\" = Vorlinex.desktop").c_str()));

    DeleteAutoRun();
    EXPECT_FALSE(ReadAutoRun());
    EXPECT_NO_THROW(DeleteAutoRun()) << "a missing entry is fine";
}

TEST(AutoRunExec, QuotesThePathForTheDesktopEntry) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Shell characters such as the single quote, semicolon, ampersand, pipe and parentheses stay
    // untouched inside the double quotes. The cases also show that % is doubled and that a real
    // newline becomes the two characters backslash and n.
    const std::vector<Case> cases = {
        {"/usr/bin/quorvel", R"("/usr/bin/quorvel" -minimize)"},
        {"/home/me/My Apps/quorvel", R"("/home/me/My Apps/quorvel" -minimize)"},
        {"/a'b;c&d|e(f)", R"x("/a'b;c&d|e(f)" -minimize)x"},
        // '"', '`' and '$' get one escaping backslash, doubled again by the
        // string escapes; a literal backslash ends up as four.
        {R"(/x"y`z$w\v)", R"("/x\\"y\\`z\\$w\\\\v" -minimize)"},
        {"/100%/q", R"("/100%%/q" -minimize)"},
        {"/new\nline", R"("/new\nline" -minimize)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.exec, AutoRunExecLine(c.path));
    }
}

TEST_F(AutoRun, UnwritableLocationRaisesNoRegistryAccess) {
    // The fixed text both failed writes in this test must raise.
    const std::string noAccess = Cp("нет доступа к реестру");
    // A plain file named file means no config home can be created beneath it.
    WriteAll(Xdg.Dir.File("file"), "x");

    ::setenv("XDG_CONFIG_HOME", Xdg.Dir.File("file/config").c_str(), 1);
    // Creating the autostart folder under a file fails, and the failure carries the fixed
    // no-access text rather than the system's message.
    EXPECT_EQ(noAccess, FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    EXPECT_FALSE(ReadAutoRun());
    EXPECT_NO_THROW(DeleteAutoRun()) << "no folder, so no entry to remove";

    // The autostart folder itself is a file.
    ::setenv("XDG_CONFIG_HOME", Xdg.Dir.Path.c_str(), 1);
    WriteAll(Xdg.Dir.File("autostart"), "x");
    EXPECT_EQ(noAccess, FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    // The failed write leaves the file standing in the folder's place untouched.
    EXPECT_EQ("x", ReadAll(Xdg.Dir.File("autostart")));
}

TEST_F(AutoRun, OtherFailuresCarryTheSystemText) {
    // A non-empty folder where the entry should be.
    ASSERT_TRUE(MakeFolders(AutoRunPath()));
    WriteAll(AutoRunPath() + "/keep", "x");
    // The expected text is the system's own message for EISDIR, as std::system_category gives it.
    const std::string isDir = std::system_category().message(EISDIR);
    EXPECT_EQ(isDir, FailureOf([] { DeleteAutoRun(); }));
    // The write must fail with some text; only its difference from FailureOf's no-failure result
    // is checked here.
    EXPECT_NE("no failure", FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    EXPECT_EQ("x", ReadAll(AutoRunPath() + "/keep"));
    // Afterwards the autostart folder holds only the folder in the entry's place, so the failed
    // write left no temporary file.
    EXPECT_EQ(0, std::system(("test $(ls -A '" + ConfigHome() + "/autostart' | wc -l) -eq 1").c_str()))
        << "temp file left";
}

TEST(AutoRunEntry, CountsAsOffWhenTheDesktopTurnedItOff) {
    struct Case {
        const char* what;
        std::string text;
        bool enabled;
    };
    // A minimal entry with neither switch; each case appends its lines to it.
    const std::string head = "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/quorvel\" -minimize\n";
    // Only lines in the [Desktop Entry] group count, and keys must match exactly. Spaces around =,
    // CRLF and a missing final newline are allowed. Hidden set to true or 1, or the other switch
    // set to false or 0, turns the entry off. True, a comment or a localized key does not.
    const std::vector<Case> cases = {
        {"our own entry", head + "X-GNOME-Autostart-enabled=true\n", true},
        {"hidden", head + "Hidden=true\n", false},
        {"hidden, spaced, no newline", head + "Hidden = true ", false},
        {"hidden as 1", head + "Hidden=1\n", false},
        {"not hidden", head + "Hidden=false\n", true},
        {"gnome switch off", head + "X-GNOME-Autostart-enabled=false\n", false},
        {"gnome switch off as 0, CRLF", head + "X-GNOME-Autostart-enabled=0\r\n", false},
        {"both switches on", head + "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        {"another group", head + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
        {"comment", head + "# Hidden=true\n", true},
        {"localized key is another key", head + "Hidden[de]=true\n", true},
        {"value is case sensitive", head + "Hidden=True\n", true},
        {"empty file", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.enabled, AutoRunEntryEnabled(c.text));
    }
}

TEST_F(AutoRun, ReadsTheDesktopsSwitch) {
    WriteAutoRun("/usr/bin/quorvel");
    ASSERT_TRUE(ReadAutoRun());
    // Appending Hidden=true to the written entry is enough for the read to count it as off.
    WriteAll(AutoRunPath(), ReadAll(AutoRunPath()) + "Hidden=true\n");
    EXPECT_FALSE(ReadAutoRun());
    const std::string text = ReadAll(AutoRunPath());
    // Cuts the Hidden line off again and puts the other switch, set to false, in its place.
    WriteAll(AutoRunPath(), text.substr(0, text.find("Hidden")) + "X-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(ReadAutoRun());
    // Turning it on again writes a fresh entry that counts.
    WriteAutoRun("/usr/bin/quorvel");
    EXPECT_TRUE(ReadAutoRun());
}

TEST(AutoRunText, WrapsTheFailureForTheSettingsDialog) {
    // Each wrapper puts the given failure text after its own prefix, one for adding and one for
    // deleting.
    EXPECT_EQ(Cp("Не удается добавить программу в автозапуск: нет доступа к реестру"),
              AutoRunAddFailureText(Cp("нет доступа к реестру")));
    EXPECT_EQ(Cp("Не удается удалить программу из автозапуска: нет доступа к реестру"),
              AutoRunDeleteFailureText(Cp("нет доступа к реестру")));
}

} // namespace
