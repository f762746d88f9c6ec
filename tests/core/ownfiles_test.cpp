// The files and folders the program keeps beside other users' (the profile's
// lock, secret.key, the socket folder) are checked to be its own before use, and
// what a lost key leaves behind is never sent.

#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/settings/secret.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/text/wipe.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Messages = std::vector<InlineHost::ShownMessageBox>;

// Converts the program's CP1251 text to UTF-8 before searching, so paths and Russian phrases
// written as UTF-8 literals can be matched.
bool Contains(const std::string& cp1251, const std::string& utf8) {
    return Cp1251ToUtf8(cp1251).find(utf8) != std::string::npos;
}

// Uses lstat, so a symlink is reported as "link" instead of as its target. It returns "missing"
// when lstat fails; otherwise it returns the kind and the octal permission bits, such as "dir
// 700". The largest value, 7777, fits in the 8-byte buffer.
std::string ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return (S_ISDIR(st.st_mode) ? "dir " : S_ISLNK(st.st_mode) ? "link " : "file ") + std::string(text);
}

// Other users' files can only be made by root; those rows are skipped otherwise.
bool CanChown() {
    return ::geteuid() == 0;
}

// The key is used when the user owns it and no group or other bit is set, as with 0600 or 0400.
// Any other bit leads to a refusal naming the path and "chmod 600". Another owner leads to a
// refusal naming "rm ". Both reading (empty result plus reason) and writing (exception) refuse,
// and the key file's bytes stay as they were.
TEST(OwnFiles, SecretKeyOfOthersOrOpenToOthersIsRefused) {
    struct Case {
        const char* What;
        mode_t Mode;
        bool OtherOwner;
        const char* Fix; // empty when the key is used
    };
    const Case cases[] = {
        {"private", 0600, false, ""},
        {"read-only", 0400, false, ""},
        {"group reads", 0640, false, "chmod 600"},
        {"all read", 0644, false, "chmod 600"},
        {"others write", 0602, false, "chmod 600"},
        {"another owner", 0600, true, "rm "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.OtherOwner && !CanChown())
            continue;
        TempXdg xdg;
        // The first ProtectSecret in the fresh tree leaves the key at this path. Its bytes are
        // kept to prove later that a refused key is never rewritten.
        const std::string key = ConfigFolder() + "/secret.key";
        const std::string stored = ProtectSecret("secret");
        const std::string keyBytes = ReadAll(key);
        ASSERT_EQ(0, ::chmod(key.c_str(), c.Mode));
        if (c.OtherOwner) {
            ASSERT_EQ(0, ::chown(key.c_str(), 65534, 65534));
        }

        std::string why;
        const std::string opened = UnprotectSecret(stored, &why);
        // An empty Fix marks the rows whose key must be accepted for both reading and writing.
        if (*c.Fix == '\0') {
            EXPECT_EQ("secret", opened);
            EXPECT_EQ("", why);
            EXPECT_NO_THROW(ProtectSecret("again"));
            continue;
        }
        EXPECT_EQ("", opened);
        EXPECT_TRUE(Contains(why, key)) << Cp1251ToUtf8(why);
        EXPECT_TRUE(Contains(why, c.Fix)) << Cp1251ToUtf8(why);
        try {
            ProtectSecret("again");
            ADD_FAILURE() << "a refused key was used";
        } catch (const Exception& e) {
            EXPECT_TRUE(Contains(e.what(), key + "")) << Cp1251ToUtf8(e.what());
            EXPECT_TRUE(Contains(e.what(), c.Fix)) << Cp1251ToUtf8(e.what());
        }
        EXPECT_EQ(keyBytes, ReadAll(key)) << "a refused key was replaced";
    }
}

// The lock may be a plain file or absent. A symlink, dangling or not, or a FIFO must make LogIn
// throw an Exception naming the lock path, and not EProfileInUse. The session must stay logged
// out, and a symlink's target must be neither created nor altered.
TEST(OwnFiles, ProfileLockThatIsNoPlainFileIsRefused) {
    struct Case {
        const char* What;
        std::function<void(const std::string& lock, const std::string& elsewhere)> Make;
        bool Refused;
    };
    const Case cases[] = {
        {"plain file", [](const std::string& lock, const std::string&) { WriteAll(lock, ""); }, false},
        {"no lock file yet", [](const std::string&, const std::string&) {}, false},
        {"symlink to a file",
         [](const std::string& lock, const std::string& elsewhere) {
             WriteAll(elsewhere, "keep");
             ASSERT_EQ(0, ::symlink(elsewhere.c_str(), lock.c_str()));
         },
         true},
        {"dangling symlink",
         [](const std::string& lock, const std::string& elsewhere) {
             ASSERT_EQ(0, ::symlink(elsewhere.c_str(), lock.c_str()));
         },
         true},
        {"fifo", [](const std::string& lock, const std::string&) { ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0600)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempXdg xdg;
        TGeneralParams general(ProgramFolder() + "/zenk.cfg");
        Messages shown;
        TUserSession session(general, [&](const std::string& text, const std::string& caption, TMsgIcon icon) {
            shown.push_back({text, caption, icon});
        });
        // Creating and leaving the profile gives a user folder whose lock each row then replaces.
        ASSERT_EQ(TLogInResult::LoggedIn, session.AddUser("anna", nullptr));
        ASSERT_TRUE(session.LogOut());
        const std::string lock = UserFolder("anna") + "/.lock";
        const std::string elsewhere = xdg.Dir.File("elsewhere");
        ::unlink(lock.c_str());
        // The lock is removed just before, ignoring failure, so every row starts without one and
        // Make builds exactly the case it tests.
        c.Make(lock, elsewhere);

        if (!c.Refused) {
            EXPECT_EQ(TLogInResult::LoggedIn, session.LogIn("anna", nullptr));
            // A missing lock is created as a plain file on login.
            EXPECT_EQ("file", ModeOf(lock).substr(0, 4));
            continue;
        }
        const std::string before = ModeOf(elsewhere);
        try {
            session.LogIn("anna", nullptr);
            ADD_FAILURE() << "logged in over " << c.What;
        } catch (const EProfileInUse&) {
            ADD_FAILURE() << "reported as a profile in use";
        } catch (const Exception& e) {
            EXPECT_TRUE(Contains(e.what(), lock)) << Cp1251ToUtf8(e.what());
        }
        EXPECT_FALSE(session.LoggedIn());
        // Compared through lstat: a dangling target that got created would change from "missing".
        EXPECT_EQ(before, ModeOf(elsewhere)) << "the lock's target was created or changed";
        if (before != "missing") {
            EXPECT_EQ("keep", ReadAll(elsewhere));
        }
    }
}

// Fixture for runtime-folder lookup. SetUp records XDG_RUNTIME_DIR and TMPDIR, unsets the first
// and points TMPDIR at the test's own temporary folder. Only after that does it create the test's
// XDG tree. TearDown restores each variable, unsetting those that were unset before.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            Saved.push_back({name, value ? std::string(value) : std::string(), value != nullptr});
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", Dir.Path.c_str(), 1);
        Xdg = std::make_unique<TempXdg>();
    }
    void TearDown() override {
        for (const auto& s : Saved) {
            if (s.Set)
                ::setenv(s.Name, s.Value.c_str(), 1);
            else
                ::unsetenv(s.Name);
        }
    }

    struct SavedVariable {
        const char* Name;
        std::string Value;
        // Tells an unset variable from one set to an empty string, so TearDown restores the right
        // one.
        bool Set;
    };
    std::vector<SavedVariable> Saved;
    TempDir Dir;
    std::unique_ptr<TempXdg> Xdg; // ProgramFolder() of the test's own
};

// XDG_RUNTIME_DIR is used only when it is an absolute path to an existing folder owned by the user
// and closed to others. A symlink to such a folder passes. Otherwise the result is
// ProgramFolder()/run, which must exist with mode 700.
TEST_F(RuntimeFolderTest, RuntimeDirIsUsedOnlyWhenItIsTheUsersPrivateFolder) {
    const std::string own = Dir.File("run-own");
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
    const std::string fallback = ProgramFolder() + "/run";
    struct Case {
        const char* What;
        std::function<std::string()> Make; // the value of XDG_RUNTIME_DIR; empty: unset
        bool Used;
        bool NeedsChown;
    };
    const Case cases[] = {
        {"own and private", [&] { return own; }, true, false},
        {"a symlink to an own private folder",
         [&] {
             const std::string link = Dir.File("run-link");
             EXPECT_EQ(0, ::symlink(own.c_str(), link.c_str()));
             return link;
         },
         true, false},
        {"unset", [] { return std::string(); }, false, false},
        {"relative", [] { return std::string("relative/run"); }, false, false},
        {"missing", [&] { return Dir.File("missing"); }, false, false},
        {"a file",
         [&] {
             WriteAll(Dir.File("run-file"), "x");
             return Dir.File("run-file");
         },
         false, false},
        {"open to others",
         [&] {
             const std::string open = Dir.File("run-open");
             EXPECT_EQ(0, ::mkdir(open.c_str(), 0700));
             EXPECT_EQ(0, ::chmod(open.c_str(), 0777));
             return open;
         },
         false, false},
        {"another user's",
         [&] {
             const std::string other = Dir.File("run-other");
             EXPECT_EQ(0, ::mkdir(other.c_str(), 0700));
             EXPECT_EQ(0, ::chown(other.c_str(), 65534, 65534));
             return other;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsChown && !CanChown())
            continue;
        // Make runs inside the loop, so folders and links from earlier rows stay in Dir, and own
        // is shared by two rows.
        const std::string value = c.Make();
        if (value.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
        EXPECT_EQ(c.Used ? value : fallback, RuntimeFolder());
        if (!c.Used) {
            EXPECT_EQ("dir 700", ModeOf(fallback));
        }
    }
}

// ProgramFolder()/run is created when missing, and used when owned and private. If it is open to
// others, it is made private again and used. A symlink or a plain file there is refused with a
// message naming the path and "rm -r", and the path is left exactly as it was.
TEST_F(RuntimeFolderTest, PrivateFolderLivesInTheProgramFolderAndIsChecked) {
    const std::string folder = ProgramFolder() + "/run";
    // Another user's folder of the old shared name in TMPDIR changes nothing.
    if (CanChown()) {
        const std::string taken = Dir.File("quorvel-" + std::to_string(::geteuid()));
        ASSERT_EQ(0, ::mkdir(taken.c_str(), 0777));
        ASSERT_EQ(0, ::chown(taken.c_str(), 65534, 65534));
    }
    struct Case {
        const char* What;
        std::function<void()> Make;
        const char* Fix; // empty when the folder is used
    };
    const Case cases[] = {
        {"missing", [] {}, ""},
        {"own and private", [&] { ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700)); }, ""},
        {"opened to others (set private again)",
         [&] {
             ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
             ASSERT_EQ(0, ::chmod(folder.c_str(), 0777));
         },
         ""},
        {"symlink to an own folder",
         [&] {
             ASSERT_EQ(0, ::mkdir(Dir.File("real").c_str(), 0700));
             ASSERT_EQ(0, ::symlink(Dir.File("real").c_str(), folder.c_str()));
         },
         "rm -r"},
        {"a file", [&] { WriteAll(folder, "x"); }, "rm -r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Clears the folder and the symlink's target between rows, so each Make starts from
        // nothing.
        std::system(("rm -rf '" + folder + "' '" + Dir.File("real") + "'").c_str());
        c.Make();
        if (*c.Fix == '\0') {
            EXPECT_EQ(folder, RuntimeFolder());
            EXPECT_EQ("dir 700", ModeOf(folder));
            continue;
        }
        const std::string before = ModeOf(folder);
        try {
            RuntimeFolder();
            ADD_FAILURE() << "used " << c.What;
        } catch (const Exception& e) {
            EXPECT_TRUE(Contains(e.what(), folder)) << Cp1251ToUtf8(e.what());
            EXPECT_TRUE(Contains(e.what(), c.Fix)) << Cp1251ToUtf8(e.what());
        }
        // Compared through lstat, so following the symlink or replacing the file would show here.
        EXPECT_EQ(before, ModeOf(folder)) << "the folder was changed";
    }
}

TEST_F(RuntimeFolderTest, AnotherUsersListeningSocketIsNeverReached) {
    // A second local user offers an open runtime folder with a socket of the
    // instance's name in it: a start must neither hand over to it nor stop.
    if (!CanChown())
        GTEST_SKIP() << "only root can make another user's folder";
    // Builds another user's world-writable runtime folder with a listening socket and points
    // XDG_RUNTIME_DIR at it. The lookup must fall back instead of accepting the folder.
    const std::string other = Dir.File("other-run");
    ASSERT_EQ(0, ::mkdir(other.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(other.c_str(), 0777));
    const std::string socketPath = other + "/Quorvel-" + std::to_string(::getuid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 1));
    ASSERT_EQ(0, ::chown(socketPath.c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chown(other.c_str(), 65534, 65534));
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);

    const std::string folder = RuntimeFolder();
    // The result is the private fallback and does not start with the other user's folder path.
    EXPECT_EQ(ProgramFolder() + "/run", folder);
    EXPECT_NE(0u, folder.rfind(other, 0));
    ::close(listener);
}

// zenk.cfg holds the proxy password sealed with a key that is gone.
class LostProxyPasswordTest : public ::testing::Test {
protected:
    // Saves a proxy password with authentication turned on, keeps the key's bytes, then deletes
    // the key, so zenk.cfg holds a sealed password that can no longer be opened.
    void SetUp() override {
        TGeneralParams general(Config);
        general.UseProxy = true;
        general.ProxyAuth = true;
        general.ProxyUser = "user";
        general.ProxyPassword = "secret";
        general.Save();
        Key = ReadAll(ConfigFolder() + "/secret.key");
        ASSERT_EQ(0, ::unlink((ConfigFolder() + "/secret.key").c_str()));
    }

    TempXdg Xdg;
    // Xdg is declared before this member, so ProgramFolder() is called once the test's own folders
    // are in place.
    std::string Config = ProgramFolder() + "/zenk.cfg";
    std::string Key;
};

// An unopenable password reads as empty, and ProxyPasswordLost names the key's path. A request
// then carries Basic credentials for "user" with an empty password, and the sealed text never
// appears. Saving keeps the sealed form while still storing other changes, so restoring the key
// brings the password back together with Left = 5.
TEST_F(LostProxyPasswordTest, CountsAsEmptyIsNeverSentAndIsKeptForTheKey) {
    TGeneralParams general(Config);
    EXPECT_EQ("", general.ProxyPassword);
    EXPECT_TRUE(Contains(general.ProxyPasswordLost, ConfigFolder() + "/secret.key"))
        << Cp1251ToUtf8(general.ProxyPasswordLost);

    TRequest request(TConnectionSettings::Current(&general));
    request.Build();
    const std::string bytes(request.GetData(), static_cast<std::size_t>(request.GetSize()));
    // Base64 of "user:" alone; the sealed text never goes out.
    EXPECT_NE(std::string::npos, bytes.find("Proxy-Authorization: Basic dXNlcjo=\r\n")) << bytes;
    // "qvp1" begins every sealed password, so its absence shows the sealed text was not sent.
    EXPECT_EQ(std::string::npos, bytes.find("qvp1")) << bytes;

    // Saved untouched, the sealed form stays; with the key back it opens again.
    general.Left = 5;
    general.Save();
    // The key comes back with owner-only mode, because any wider mode would be refused.
    WriteAll(ConfigFolder() + "/secret.key", Key);
    ASSERT_EQ(0, ::chmod((ConfigFolder() + "/secret.key").c_str(), 0600));
    TGeneralParams restored(Config);
    EXPECT_EQ("secret", restored.ProxyPassword);
    EXPECT_EQ("", restored.ProxyPasswordLost);
    EXPECT_EQ(5, restored.Left);
}

// A password typed after the loss is sealed with a new key and opens again. Clearing it afterwards
// stores an empty password rather than reviving the lost one.
TEST_F(LostProxyPasswordTest, NewPasswordReplacesTheLostOne) {
    TGeneralParams general(Config);
    general.ProxyPassword = "fresh";
    general.Save();
    TGeneralParams reloaded(Config);
    EXPECT_EQ("fresh", reloaded.ProxyPassword);
    EXPECT_EQ("", reloaded.ProxyPasswordLost);

    // Cleared afterwards, it is stored empty, not as the lost one.
    general.ProxyPassword.clear();
    general.Save();
    TGeneralParams cleared(Config);
    EXPECT_EQ("", cleared.ProxyPassword);
    EXPECT_EQ("", cleared.ProxyPasswordLost);
}

// Across AddUser, LogOut and LogIn the user sees exactly one information message. It asks for the
// proxy password again and names the key's path.
TEST_F(LostProxyPasswordTest, TheUserIsToldOnceARun) {
    TGeneralParams general(Config);
    Messages shown;
    TUserSession session(general, [&](const std::string& text, const std::string& caption, TMsgIcon icon) {
        shown.push_back({text, caption, icon});
    });
    ASSERT_EQ(TLogInResult::LoggedIn, session.AddUser("anna", nullptr));
    ASSERT_TRUE(session.LogOut());
    ASSERT_EQ(TLogInResult::LoggedIn, session.LogIn("anna", nullptr));
    ASSERT_EQ(1u, shown.size());
    EXPECT_TRUE(Contains(shown[0].Text, "введите пароль прокси заново")) << Cp1251ToUtf8(shown[0].Text);
    EXPECT_TRUE(Contains(shown[0].Text, ConfigFolder() + "/secret.key")) << Cp1251ToUtf8(shown[0].Text);
    EXPECT_EQ(miInformation, shown[0].Icon);

    // Nothing to tell when the password opens.
    TGeneralParams fine(Xdg.Dir.File("none.cfg"));
    Messages quiet;
    TUserSession other(fine, [&](const std::string& text, const std::string& caption, TMsgIcon icon) {
        quiet.push_back({text, caption, icon});
    });
    EXPECT_TRUE(quiet.empty());
}

// Wipe must empty the string, keep its buffer in place and zero the whole capacity, not just the
// used length. It is tested with both a short and a longer string.
TEST(SecretMemory, WipeZeroesTheWholeBuffer) {
    for (const std::size_t size : {std::size_t{5}, std::size_t{100}}) {
        std::string secret(size, 'p');
        const char* buffer = secret.data();
        const std::size_t capacity = secret.capacity();
        Wipe(secret);
        EXPECT_TRUE(secret.empty());
        // The same buffer still belongs to the string, so reading all capacity bytes after Wipe
        // stays within its memory.
        ASSERT_EQ(buffer, secret.data()) << "the buffer moved";
        EXPECT_EQ(std::string(capacity, '\0'), std::string(buffer, capacity));
    }
}

TEST(SecretMemory, ConnectionSettingsWipeTheProxyPasswordWhenDropped) {
    // A job's copy of the settings: a short password lives inside the object itself.
    alignas(TConnectionSettings) unsigned char storage[sizeof(TConnectionSettings)];
    // Building into raw storage lets the test read the object's bytes after its destructor runs. A
    // short password stored inside the object must not survive there.
    auto* settings = new (storage) TConnectionSettings();
    settings->ProxyPassword = "pw-short";
    settings->~TConnectionSettings();
    const std::string bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(bytes.find("pw-short"), std::string::npos);
}

TEST(SecretMemory, ProcessIsNotDumpable) {
    // The check runs in a forked child, so turning off dumps never touches the test process. The
    // exit code is 0 only if dumping was on before the call and off after it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int before = ::prctl(PR_GET_DUMPABLE);
        KeepSecretsOutOfDumps();
        ::_exit(before == 1 && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
