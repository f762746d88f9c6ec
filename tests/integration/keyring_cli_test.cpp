// The passwords in a private desktop keyring, as quorvel-cli and the window's
// settings code share them, against the reference service.

#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "support/phpservice.h"
#include "support/runcli.h"
#include "support/tempdir.h"
#include "support/testkeyring.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class KeyringCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestKeyring::Installed())
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        Keyring.emplace();
        Service.Admin({"add-user", "tester", "secret"});
        ASSERT_TRUE(MakeFolders(ConfigFolder()));
        WriteAll(ConfigFolder() + "/quorvel.conf", "service=" + Service.HostPort() + "\n");
        const CliResult added = Cli({"add-user", "tester"});
        ASSERT_EQ(added.Code, 0) << added;
    }

    CliResult Cli(const std::vector<std::string>& args, const std::string& input = "",
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return RunCli(QUORVEL_CLI_PATH, args, input, Xdg.Dir, env);
    }

    // user.cfg's own password field, as a run without the keyring reads it.
    static std::string FilePassword() {
        const ScopedEnv off("QUORVEL_KEYRING", "off");
        return TMyParams("tester").Password;
    }

    PhpService Service;
    TempXdg Xdg;
    std::optional<TestKeyring> Keyring;
};

TEST_F(KeyringCliTest, TheCliLogsInWithThePasswordTheWindowStored) {
    // What the settings dialog does with a typed password.
    TMyParams params("tester");
    params.Password = "secret";
    params.Save();
    ASSERT_EQ(FilePassword(), "");
    ASSERT_EQ(Keyring->CountItems("profile", UserFolder("tester")), 1);

    ASSERT_EQ(Cli({"write"}, "текст\n").Code, 0);
    // Without the keyring the password is not there: asked for as an empty one.
    const CliResult without = Cli({"publish"}, "", {{"QUORVEL_KEYRING", "off"}});
    EXPECT_EQ(without.Code, 1) << without;
    EXPECT_TRUE(Contains(without.Err, "не указали свой логин и пароль")) << without;

    const CliResult published = Cli({"publish"});
    EXPECT_EQ(published.Code, 0) << published;
    EXPECT_TRUE(Contains(published.Out, "Опубликовано записей: 1")) << published;
}

TEST_F(KeyringCliTest, TheWindowReadsThePasswordTheCliStored) {
    const CliResult set = Cli({"settings", "Password"}, "secret\n");
    ASSERT_EQ(set.Code, 0) << set;
    EXPECT_EQ(FilePassword(), "");
    EXPECT_EQ(TMyParams("tester").Password, "secret");
}

} // namespace
