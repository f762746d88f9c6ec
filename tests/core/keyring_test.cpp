/*
 * Tests that the passwords of user.cfg and zenk.cfg go to a keyring over D-Bus when one is
 * reachable, and stay in the files when it is not. Each fixture works in a temporary XDG tree.
 * TestKeyring provides the keyring for a test and counts its stored items by attribute. ScopedEnv
 * sets an environment variable for its scope: with QUORVEL_KEYRING set to off, a load shows what
 * the files alone hold. Tests that need the daemons skip when these are not installed.
 */
#include "core/settings/keyring.h"

#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/tempdir.h"
#include "support/testkeyring.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Meant for the start of a test body: GTEST_SKIP returns from it, so nothing after the macro runs
// without the daemons.
#define SKIP_WITHOUT_KEYRING()                                                                                         \
    if (!TestKeyring::Installed()) {                                                                                   \
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";                                        \
    }

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// What a run without the keyring finds in the files.
TMyParams LoadWithoutKeyring(const std::string& file) {
    // The return value is built before off is destroyed, so the load runs without the keyring and
    // the variable is restored afterwards.
    const ScopedEnv off("QUORVEL_KEYRING", "off");
    return TMyParams("", file);
}

TGeneralParams LoadGeneralWithoutKeyring(const std::string& file) {
    const ScopedEnv off("QUORVEL_KEYRING", "off");
    return TGeneralParams(file);
}

// A user.cfg of anna with password, written with the keyring as it is now.
void SaveUser(const std::string& file, const std::string& password) {
    // Whether the password goes to the keyring or into the file depends on the environment at
    // Save, so callers pick it with a ScopedEnv around the call.
    TMyParams params("", file);
    params.Login = "anna";
    params.KMHeader = Cp("Привет");
    params.CheckInterval = 7;
    params.Password = password;
    params.Save();
}

void SaveProxy(const std::string& file, const std::string& password, const std::string& host = "proxy.local") {
    TGeneralParams general(file);
    general.UseProxy = true;
    general.ProxyHost = host;
    general.ProxyPort = 3128;
    general.ProxyAuth = true;
    general.ProxyUser = Cp("вера");
    general.ProxyPassword = password;
    general.Users = {"anna"};
    general.Save();
}

// Offsets where two files of one length differ; every byte when the lengths differ.
std::vector<std::size_t> DifferingBytes(const std::string& a, const std::string& b) {
    // Example: "ab" and "ac" give {1}; "ab" and "abc" give {0, 1, 2}, so a change of length shows
    // as every offset.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.size() != b.size() || a[i] != b[i])
            at.push_back(i);
    return at;
}

class KeyringTest : public ::testing::Test {
protected:
    // Both config paths lie inside this fixture's temporary XDG folder.
    TempXdg Xdg;
    std::string UserCfg = Xdg.Dir.File("anna/user.cfg");
    std::string ZenkCfg = Xdg.Dir.File("zenk.cfg");
};

TEST_F(KeyringTest, StoresLooksUpReplacesAndDeletes) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    ASSERT_TRUE(KeyringReachable());
    // The item is named by a windows-1251 login and a profile path; a lookup with another path
    // must miss, so the path is part of the item's identity.
    const TKeyringItem item = JournalPasswordItem(Cp("анна"), "/profiles/анна");
    // windows-1251 texts go in and come back byte for byte, 0x98 (no letter) too.
    for (const std::string& password : {std::string("secret"), Cp("пароль ёЁ"), std::string("a\x98z")}) {
        SCOPED_TRACE(password);
        ASSERT_EQ(KeyringStore(item, password), TKeyringStatus::Done);
        std::string found;
        ASSERT_EQ(KeyringLookup(item, found), TKeyringStatus::Done);
        EXPECT_EQ(found, password);
    }
    EXPECT_EQ(keyring.CountItems("profile", "/profiles/анна"), 1) << "a store replaces the item";
    std::string other;
    EXPECT_EQ(KeyringLookup(JournalPasswordItem(Cp("анна"), "/profiles/борис"), other), TKeyringStatus::Missing);

    ASSERT_EQ(KeyringDelete(item), TKeyringStatus::Done);
    // The sentinel shows that a Missing lookup leaves the output string as it was.
    std::string gone = "untouched";
    EXPECT_EQ(KeyringLookup(item, gone), TKeyringStatus::Missing);
    EXPECT_EQ(gone, "untouched");
    EXPECT_EQ(KeyringDelete(item), TKeyringStatus::Done) << "nothing left to delete is no failure";
}

TEST_F(KeyringTest, UserCfgKeepsAnEmptyFieldAndItsOtherBytes) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    SaveUser(UserCfg, "secret");
    // Loaded with the keyring on, the password comes back from the keyring item, not from the
    // file.
    EXPECT_EQ(TMyParams("", UserCfg).Password, "secret");
    EXPECT_EQ(keyring.CountItems("kind", "journal"), 1);

    const TMyParams file = LoadWithoutKeyring(UserCfg);
    // With the keyring off, the file alone gives an empty password, while the other fields are
    // intact.
    EXPECT_EQ(file.Password, "");
    EXPECT_EQ(file.Login, "anna");
    EXPECT_EQ(file.KMHeader, Cp("Привет"));
    // The same as a file of no password: only the scrambler's ten random filler bytes differ.
    const std::string withKeyring = ReadAll(UserCfg);
    {
        const ScopedEnv off("QUORVEL_KEYRING", "off");
        SaveUser(UserCfg, "");
    }
    const std::vector<std::size_t> differ = DifferingBytes(withKeyring, ReadAll(UserCfg));
    // Equal sizes mean the differing offsets are real byte changes, not DifferingBytes listing
    // every offset for unequal lengths.
    ASSERT_EQ(withKeyring.size(), ReadAll(UserCfg).size());
    if (!differ.empty()) {
        // All differing offsets lie within one span shorter than ten bytes, which is room for the
        // filler and nothing else.
        EXPECT_LT(differ.back() - differ.front(), 10u);
    }
}

TEST_F(KeyringTest, ZenkCfgKeepsAnEmptyFieldAndItsOtherBytes) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    SaveProxy(ZenkCfg, "proxy-secret");
    EXPECT_EQ(TGeneralParams(ZenkCfg).ProxyPassword, "proxy-secret");
    EXPECT_EQ(keyring.CountItems("user", "вера"), 1);
    EXPECT_EQ(LoadGeneralWithoutKeyring(ZenkCfg).ProxyPassword, "");
    EXPECT_FALSE(FileExists(ConfigFolder() + "/secret.key")) << "nothing was sealed with the file's key";

    const std::string withKeyring = ReadAll(ZenkCfg);
    {
        const ScopedEnv off("QUORVEL_KEYRING", "off");
        SaveProxy(ZenkCfg, "");
    }
    // Unlike user.cfg, zenk.cfg must equal, byte for byte, the file saved with no password.
    EXPECT_EQ(withKeyring, ReadAll(ZenkCfg));
}

TEST_F(KeyringTest, PasswordsInTheOldPlaceMoveInOnTheNextSave) {
    SKIP_WITHOUT_KEYRING();
    {
        const ScopedEnv off("QUORVEL_KEYRING", "off");
        SaveUser(UserCfg, "old-secret");
        SaveProxy(ZenkCfg, "old-proxy");
    }
    const TestKeyring keyring;
    TMyParams params("", UserCfg);
    ASSERT_EQ(params.Password, "old-secret");
    TGeneralParams general(ZenkCfg);
    ASSERT_EQ(general.ProxyPassword, "old-proxy");
    EXPECT_EQ(keyring.CountItems("kind", "journal"), 0) << "loading alone changes nothing";

    // Saving with the keyring reachable moves each password into it and empties the file field, as
    // the two loads without the keyring show.
    params.Save();
    general.Save();
    EXPECT_EQ(LoadWithoutKeyring(UserCfg).Password, "");
    EXPECT_EQ(LoadGeneralWithoutKeyring(ZenkCfg).ProxyPassword, "");
    EXPECT_EQ(TMyParams("", UserCfg).Password, "old-secret");
    EXPECT_EQ(TGeneralParams(ZenkCfg).ProxyPassword, "old-proxy");
}

TEST_F(KeyringTest, ClearedOrMovedPasswordsTakeTheirItemsAlong) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    SaveUser(UserCfg, "secret");
    SaveProxy(ZenkCfg, "proxy-secret", "old.proxy");
    // The proxy item carries the host as an attribute, so moving to a new host must drop the old
    // item.
    ASSERT_EQ(keyring.CountItems("host", "old.proxy"), 1);

    TGeneralParams general(ZenkCfg);
    general.ProxyHost = "new.proxy";
    general.Save();
    EXPECT_EQ(keyring.CountItems("host", "old.proxy"), 0);
    // The password follows the move into the new host's item.
    EXPECT_EQ(TGeneralParams(ZenkCfg).ProxyPassword, "proxy-secret");

    TMyParams params("", UserCfg);
    // Clearing a password and saving deletes its item instead of storing an empty one.
    params.Password.clear();
    params.Save();
    general.ProxyPassword.clear();
    general.Save();
    EXPECT_EQ(keyring.CountItems("kind", "journal"), 0);
    EXPECT_EQ(keyring.CountItems("kind", "proxy"), 0);
    EXPECT_EQ(TMyParams("", UserCfg).Password, "");
}

// Where no keyring can be used, the files keep the passwords as they always did.
// Without DBUS_SESSION_BUS_ADDRESS the bus is $XDG_RUNTIME_DIR/bus, whose path
// goes into a D-Bus address: a space or a '%' in it must be escaped.
TEST_F(KeyringTest, TheBusInTheRuntimeFolderIsFoundWhateverItsPath) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    // The folder name holds a space, a '%' and other punctuation, so its path must be escaped
    // before it can go into a D-Bus address.
    const std::string runtime = Xdg.Dir.File("run time %41,=;");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // The runtime folder's bus entry is a symlink to the test keyring's bus.
    ASSERT_EQ(::symlink(keyring.Dir.File("bus").c_str(), (runtime + "/bus").c_str()), 0);
    // This ScopedEnv only brings back the old value at the end; the variable itself is removed by
    // unsetenv.
    const ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", "");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // GIO would take an empty one for an address
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    ASSERT_TRUE(KeyringReachable());
    const TKeyringItem item = JournalPasswordItem("anna", "/profiles/anna");
    ASSERT_EQ(KeyringStore(item, "secret"), TKeyringStatus::Done);
    std::string found;
    ASSERT_EQ(KeyringLookup(item, found), TKeyringStatus::Done);
    EXPECT_EQ(found, "secret");
}

TEST_F(KeyringTest, WithoutAKeyringTheFilesKeepThePasswords) {
    struct Case {
        const char* Name;
        // Arrange pushes ScopedEnv objects into the vector, so clearing it restores the
        // environment after each case.
        std::function<void(std::vector<std::unique_ptr<ScopedEnv>>&)> Arrange;
        bool NeedsDaemons;
    };
    // Some cases create it and each case resets it, so items are counted only when that case made
    // one.
    std::optional<TestKeyring> busOnly;
    const Case cases[] = {
        {"no session bus",
         [this](auto& env) {
             env.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", ""));
             env.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", Xdg.Dir.Path));
             env.push_back(std::make_unique<ScopedEnv>("QUORVEL_KEYRING", "on"));
         },
         false},
        {"a bus that is gone",
         [this](auto& env) {
             env.push_back(
                 std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Xdg.Dir.File("none")));
             env.push_back(std::make_unique<ScopedEnv>("QUORVEL_KEYRING", "on"));
         },
         false},
        // Must not wait for libsecret's 25 seconds: nobody owns the name.
        {"a bus without the service", [&busOnly](auto&) { busOnly.emplace(false); }, true},
        {"switched off by the variable",
         [&busOnly](auto& env) {
             busOnly.emplace(true);
             env.push_back(std::make_unique<ScopedEnv>("QUORVEL_KEYRING", "OFF"));
         },
         true},
        {"switched off in quorvel.conf",
         [&busOnly](auto& env) {
             busOnly.emplace(true);
             env.push_back(std::make_unique<ScopedEnv>("QUORVEL_KEYRING", ""));
             // A fatal assertion here returns only from the lambda, not from the test.
             ASSERT_TRUE(MakeFolders(ConfigFolder()));
             // The config file turns the keyring off while the variable is empty.
             WriteAll(ConfigFolder() + "/quorvel.conf", "# mine\nkeyring = off\n");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cases that need the daemons are passed over one by one, so the other cases still run.
        if (c.NeedsDaemons && !TestKeyring::Installed())
            continue;
        std::vector<std::unique_ptr<ScopedEnv>> env;
        c.Arrange(env);
        // No case leaves the keyring reachable, so both passwords must be written into the files.
        EXPECT_FALSE(KeyringReachable());
        SaveUser(UserCfg, "secret");
        SaveProxy(ZenkCfg, "proxy-secret");
        EXPECT_EQ(LoadWithoutKeyring(UserCfg).Password, "secret");
        EXPECT_EQ(LoadGeneralWithoutKeyring(ZenkCfg).ProxyPassword, "proxy-secret");
        EXPECT_EQ(TMyParams("", UserCfg).Password, "secret");
        EXPECT_EQ(TGeneralParams(ZenkCfg).ProxyPassword, "proxy-secret");
        // Even with a bus in place, nothing may have been stored in the keyring.
        if (busOnly) {
            EXPECT_EQ(busOnly->CountItems("kind", "journal"), 0);
        }
        env.clear();
        busOnly.reset();
        ::unlink((ConfigFolder() + "/quorvel.conf").c_str());
    }
}

// The keyring is gone at a later start: the password reads as empty (the user is
// asked as for any missing one), a save in that state keeps the item, and it is
// back with the keyring.
TEST_F(KeyringTest, AKeyringGoneForARunLosesNothing) {
    SKIP_WITHOUT_KEYRING();
    TestKeyring keyring;
    SaveUser(UserCfg, "secret");
    SaveProxy(ZenkCfg, "proxy-secret");
    // From here on the keyring service is down, while the files are unchanged.
    keyring.StopService();

    TMyParams params("", UserCfg);
    EXPECT_EQ(params.Password, "");
    // Saving the empty password here must keep the item, unlike a password cleared while the
    // keyring is up.
    params.Save();
    TGeneralParams general(ZenkCfg);
    EXPECT_EQ(general.ProxyPassword, "");
    general.Save();

    keyring.StartService();
    EXPECT_EQ(TMyParams("", UserCfg).Password, "secret");
    EXPECT_EQ(TGeneralParams(ZenkCfg).ProxyPassword, "proxy-secret");
}

TEST_F(KeyringTest, DeletingAUserRemovesItsItem) {
    SKIP_WITHOUT_KEYRING();
    const TestKeyring keyring;
    TGeneralParams general;
    // noPrompt answers every prompt with false, so adding a user must succeed without asking for
    // anything.
    TUserSession session(general, nullptr);
    const auto noPrompt = [](const std::string&, std::string&) { return false; };
    for (const char* login : {"anna", "boris"}) {
        ASSERT_EQ(session.AddUser(login, noPrompt), TLogInResult::LoggedIn);
        // The password set here reaches the keyring through LogOut, as the count of two items
        // below shows.
        session.MyParams->Password = std::string(login) + "-secret";
        ASSERT_TRUE(session.LogOut());
    }
    ASSERT_EQ(keyring.CountItems("kind", "journal"), 2);
    // A wrong password refuses the delete and leaves both items.
    EXPECT_FALSE(session.DeleteUser("anna", std::string("wrong")));
    EXPECT_EQ(keyring.CountItems("kind", "journal"), 2);

    EXPECT_TRUE(session.DeleteUser("anna", std::string("anna-secret")));
    // Only anna's item goes; boris's password is still read back through the keyring.
    EXPECT_EQ(keyring.CountItems("profile", UserFolder("anna")), 0);
    EXPECT_EQ(keyring.CountItems("profile", UserFolder("boris")), 1);
    EXPECT_EQ(TMyParams("boris").Password, "boris-secret");
}

} // namespace
