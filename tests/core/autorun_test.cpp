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
    TempXdg Xdg;
};

TEST_F(AutoRun, WriteReadDelete) {
    EXPECT_EQ(ConfigHome() + "/autostart/Vorlinex.desktop", AutoRunPath());
    EXPECT_FALSE(ReadAutoRun());

    WriteAutoRun("/usr/bin/quorvel");
    EXPECT_TRUE(ReadAutoRun());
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
    const std::string noAccess = Cp("нет доступа к реестру");
    WriteAll(Xdg.Dir.File("file"), "x");

    ::setenv("XDG_CONFIG_HOME", Xdg.Dir.File("file/config").c_str(), 1);
    EXPECT_EQ(noAccess, FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    EXPECT_FALSE(ReadAutoRun());
    EXPECT_NO_THROW(DeleteAutoRun()) << "no folder, so no entry to remove";

    // The autostart folder itself is a file.
    ::setenv("XDG_CONFIG_HOME", Xdg.Dir.Path.c_str(), 1);
    WriteAll(Xdg.Dir.File("autostart"), "x");
    EXPECT_EQ(noAccess, FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    EXPECT_EQ("x", ReadAll(Xdg.Dir.File("autostart")));
}

TEST_F(AutoRun, OtherFailuresCarryTheSystemText) {
    // A non-empty folder where the entry should be.
    ASSERT_TRUE(MakeFolders(AutoRunPath()));
    WriteAll(AutoRunPath() + "/keep", "x");
    const std::string isDir = std::system_category().message(EISDIR);
    EXPECT_EQ(isDir, FailureOf([] { DeleteAutoRun(); }));
    EXPECT_NE("no failure", FailureOf([] { WriteAutoRun("/usr/bin/quorvel"); }));
    EXPECT_EQ("x", ReadAll(AutoRunPath() + "/keep"));
    EXPECT_EQ(0, std::system(("test $(ls -A '" + ConfigHome() + "/autostart' | wc -l) -eq 1").c_str()))
        << "temp file left";
}

TEST(AutoRunText, WrapsTheFailureForTheSettingsDialog) {
    EXPECT_EQ(Cp("Не удается добавить программу в автозапуск: нет доступа к реестру"),
              AutoRunAddFailureText(Cp("нет доступа к реестру")));
    EXPECT_EQ(Cp("Не удается удалить программу из автозапуска: нет доступа к реестру"),
              AutoRunDeleteFailureText(Cp("нет доступа к реестру")));
}

} // namespace
