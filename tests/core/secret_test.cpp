/*
 * Tests for sealing and opening stored passwords with a per-user key file. ProtectSecret turns a
 * password into "qvp1:" followed by Base64, creating on first use a 32-byte key in the config
 * folder. UnprotectSecret returns texts without that exact prefix unchanged. For a sealed text
 * that does not open, it returns the empty string and, when given a string pointer, a reason. Each
 * test runs in its own temporary XDG environment held by the fixture, so every test starts with no
 * key.
 */
#include "core/error.h"
#include "core/settings/secret.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

class Secret : public ::testing::Test {
protected:
    // Calls ConfigFolder() each time, so the path follows whatever environment is current when
    // asked.
    std::string KeyPath() const { return ConfigFolder() + "/secret.key"; }

    TempXdg Xdg;
};

// Covers a single byte, embedded NUL bytes, Cyrillic converted by Cp, and a long run of high
// bytes.
const std::vector<std::string> kPasswords = {
    "p",
    std::string("a\0b\0", 4),
    Cp("Пароль-Ёё"),
    std::string(1000, '\xff'),
};

TEST_F(Secret, RoundTripsAndNeverHoldsTheClearText) {
    for (const auto& plain : kPasswords) {
        SCOPED_TRACE(plain.size());
        const std::string stored = ProtectSecret(plain);
        // rfind with position 0 matches only a prefix at the very start.
        ASSERT_EQ(0u, stored.rfind("qvp1:", 0)) << stored;
        EXPECT_EQ(std::string::npos,
                  stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 5))
            << "not plain Base64: " << stored;
        // A one-byte password could turn up in the Base64 by chance, so only longer ones are
        // checked for the clear text.
        if (plain.size() > 1) {
            EXPECT_EQ(std::string::npos, stored.find(plain));
        }
        EXPECT_NE(stored, ProtectSecret(plain)) << "nonce reused";
        EXPECT_EQ(plain, UnprotectSecret(stored));
    }
}

TEST_F(Secret, EmptyPasswordStaysEmptyAndNeedsNoKey) {
    EXPECT_EQ("", ProtectSecret(""));
    EXPECT_EQ("", UnprotectSecret(""));
    // A failing stat shows that no key file exists.
    struct stat st {};
    EXPECT_NE(0, ::stat(KeyPath().c_str(), &st)) << "a key was made for nothing";
}

TEST_F(Secret, KeyIsMadeOnceWithPrivateModes) {
    const std::string stored = ProtectSecret("pw");
    struct stat st {};
    ASSERT_EQ(0, ::stat(KeyPath().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(32, st.st_size);
    ASSERT_EQ(0, ::stat(ConfigFolder().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);

    const std::string key = ReadAll(KeyPath());
    ProtectSecret("again");
    EXPECT_EQ(key, ReadAll(KeyPath()));
    EXPECT_EQ("pw", UnprotectSecret(stored));
    // ls -A counts hidden files too, so exactly one entry means only the key is left in the
    // folder.
    EXPECT_EQ(0, std::system(("test $(ls -A '" + ConfigFolder() + "' | wc -l) -eq 1").c_str())) << "temp file left";
}

TEST_F(Secret, TextsWithoutThePrefixAreTakenUnchanged) {
    const std::string stored = ProtectSecret("secret");
    // The prefix is matched exactly: wrong case, a missing colon or a leading blank all make the
    // text count as plain.
    const std::vector<std::string> texts = {"plain password", "qvp1", "QVP1:" + stored.substr(5), " " + stored};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_EQ(text, UnprotectSecret(text, &why));
        EXPECT_EQ("", why);
    }
}

// The sealed form that does not open is never passed on (it would go to the
// proxy as the password): it counts as empty, and the caller learns why.
TEST_F(Secret, SealedTextsThatDoNotOpenGiveTheEmptyPassword) {
    const std::string stored = ProtectSecret("secret");
    std::string flipped = stored;
    // Changes one Base64 character past the prefix; the ternary makes sure the byte really
    // differs.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::vector<std::string> texts = {
        "qvp1:",       "qvp1:AAAA", "qvp1:not base64!",        stored + "AAAA", stored.substr(0, stored.size() - 4),
        stored + "\n", flipped,     std::string("qvp1:\0", 6),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_EQ("", UnprotectSecret(text, &why));
        EXPECT_NE("", why);
    }
    EXPECT_EQ("secret", UnprotectSecret(stored));
}

TEST_F(Secret, AnotherKeyDoesNotOpenIt) {
    const std::string stored = ProtectSecret("secret");
    WriteAll(KeyPath(), std::string(32, '\x5a'));
    std::string why;
    EXPECT_EQ("", UnprotectSecret(stored, &why));
    EXPECT_NE(std::string::npos, Cp1251ToUtf8(why).find("не подходит")) << Cp1251ToUtf8(why);
}

TEST_F(Secret, AnotherUserWithoutKeyGetsTheEmptyPasswordAndNoKey) {
    const std::string stored = ProtectSecret("secret");
    // A second environment moves the config folder, so KeyPath() now names a key that does not
    // exist.
    TempXdg other;
    std::string why;
    EXPECT_EQ("", UnprotectSecret(stored, &why));
    EXPECT_NE(std::string::npos, why.find(KeyPath())) << Cp1251ToUtf8(why);
    struct stat st {};
    EXPECT_NE(0, ::stat(KeyPath().c_str(), &st)) << "unprotecting made a key";
}

TEST_F(Secret, KeyOfWrongSizeIsNeitherUsedNorReplaced) {
    const std::string stored = ProtectSecret("secret");
    // Sizes just around 32, and zero, must all be refused.
    for (const std::string& bad : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        SCOPED_TRACE(bad.size());
        WriteAll(KeyPath(), bad);
        EXPECT_THROW(ProtectSecret("secret"), Exception);
        EXPECT_EQ("", UnprotectSecret(stored));
        EXPECT_EQ(bad, ReadAll(KeyPath()));
    }
}

TEST_F(Secret, KeyFolderThatCannotBeMadeRaises) {
    WriteAll(Xdg.Dir.File("file"), "x");
    ::setenv("XDG_CONFIG_HOME", Xdg.Dir.File("file/config").c_str(), 1);
    EXPECT_THROW(ProtectSecret("secret"), Exception);
}

} // namespace
