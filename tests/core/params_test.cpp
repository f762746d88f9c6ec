/*
 * Tests the binary settings files and what guards them. These are user.cfg through TMyParams, with
 * its version-dependent fields and scrambled password, and zenk.cfg through TGeneralParams, with
 * its sealed proxy password. Expected files are built by joining Header, Str, Le and Byte pieces
 * and compared byte for byte. Other tests check read errors on truncated or damaged input, saves
 * that fail without touching the old file, logins that would leave their folder, and Update, which
 * re-reads zenk.cfg under a lock so that concurrent writers keep each other's changes.
 */
#include "core/error.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "support/diskfull.h"
#include "support/failureof.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::string;

// stat follows symlinks, so a link to a regular file also counts.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------- scrambler

TEST(Scramble, LengthRangesAndRoundTrip) {
    // A scrambled text is 10 filler bytes in 5..245, then for each password byte a pair of that
    // byte XOR a mask and the mask itself, in 127..254. So "a" becomes 12 bytes with its pair at
    // offsets 10 and 11.
    std::string upperHalf;
    for (int c = 0x80; c <= 0xFF; ++c)
        upperHalf += static_cast<char>(c);
    std::string everyByte;
    for (int c = 0; c <= 0xFF; ++c)
        everyByte += static_cast<char>(c);
    // The inputs cover the empty password, every byte from 0x80 up and all 256 byte values,
    // including zero.
    for (const std::string& password : {std::string(), std::string("a"), Cp("ПарольЁё"), upperHalf, everyByte}) {
        SCOPED_TRACE(password.size());
        const std::string stored = Scramble(password);
        ASSERT_EQ(10 + 2 * password.size(), stored.size());
        for (std::size_t i = 0; i < 10; ++i) {
            const auto filler = static_cast<unsigned char>(stored[i]);
            EXPECT_TRUE(filler >= 5 && filler <= 245) << int(filler);
        }
        for (std::size_t i = 0; i < password.size(); ++i) {
            const auto mask = static_cast<unsigned char>(stored[11 + 2 * i]);
            EXPECT_TRUE(mask >= 127 && mask <= 254) << int(mask);
            EXPECT_EQ(password[i], static_cast<char>(stored[10 + 2 * i] ^ mask));
        }
        EXPECT_EQ(password, Unscramble(stored));
    }
}

// 3000 empty passwords give 30000 filler bytes and 20000 x's give 20000 masks, enough for each
// range's two ends to appear. Two scramblings of the same text must differ.
TEST(Scramble, DrawsOverTheWholeRanges) {
    std::string fillers;
    for (int i = 0; i < 3000; ++i)
        fillers += Scramble("");
    const std::string stored = Scramble(std::string(20000, 'x'));
    std::string masks;
    for (std::size_t i = 11; i < stored.size(); i += 2)
        masks += stored[i];
    const auto [fMin, fMax] = std::minmax_element(fillers.begin(), fillers.end(),
                                                  [](char a, char b) { return (unsigned char)a < (unsigned char)b; });
    EXPECT_EQ(5, (unsigned char)*fMin);
    EXPECT_EQ(245, (unsigned char)*fMax);
    const auto [mMin, mMax] = std::minmax_element(masks.begin(), masks.end(),
                                                  [](char a, char b) { return (unsigned char)a < (unsigned char)b; });
    EXPECT_EQ(127, (unsigned char)*mMin);
    EXPECT_EQ(254, (unsigned char)*mMax);
    EXPECT_NE(Scramble("same"), Scramble("same"));
}

TEST(Scramble, ByteEqualToItsMaskKeepsTheZero) {
    // 0xC8 is a possible mask; among 2000 draws some mask hits it.
    const std::string password(2000, '\xC8');
    // A byte equal to its mask is stored as zero, so Unscramble must not stop at a zero byte.
    const std::string stored = Scramble(password);
    EXPECT_EQ(10 + 2 * password.size(), stored.size());
    // A zero after the filler proves that the equal-mask case really occurred in this run.
    EXPECT_NE(std::string::npos, stored.find('\0', 10));
    EXPECT_EQ(password, Unscramble(stored));
    // And by hand: the pair (0x00, 0xC8) is the byte 0xC8.
    EXPECT_EQ(Bytes("\xC8z", 2), Unscramble(Bytes("0123456789\0\xC8\x7a\0", 14)));
}

// Texts of 10 bytes or fewer give an empty password. An odd number of bytes after the filler, 1 or
// 3 here, is damage and raises the read error.
TEST(Scramble, UnscrambleShortAndDamagedTexts) {
    EXPECT_EQ("", Unscramble(""));
    EXPECT_EQ("", Unscramble("12345"));
    EXPECT_EQ("", Unscramble("0123456789"));
    for (const std::string& damaged : {std::string("0123456789x"), std::string("0123456789abc")}) {
        SCOPED_TRACE(damaged);
        EXPECT_EQ(ReadErrorText(), FailureOf([&] { Unscramble(damaged); }));
    }
}

// ---------------------------------------------------------------- user.cfg

class UserConfig : public ::testing::Test {
protected:
    // A hand-made scrambled "p" + 0xA0 + "?": the 0xA0 is stored as (0, 0xA0).
    const Bytes kScrambled = Bytes("fillerFILL", 10) + Bytes("\x31\x41\0\xA0\x3f\0", 6);
    // 0x31 XOR 0x41 is 0x70 "p", and 0x3F XOR 0 is "?". Masks outside the scrambler's own range
    // are still accepted when reading.
    const Bytes kPassword = Bytes("p\xA0?", 3);

    // Fields 3 to 20 with values other than the defaults.
    static Bytes Body(const Bytes& scrambled) {
        // In order: Login, the password, SendImmediately, MinimizeToTray, TimeDiff -3, ShowTips,
        // CheckMessages, three more flags, CheckInterval 45 and FlashIcon. Then come two friends,
        // each as a name and three numbers, followed by NoLogin, KMDeleteFromServer,
        // KMReadInterval 9, KMHeader and KMFooter. AutoRun is not stored.
        return Str("anna") + Str(scrambled) + Byte(1) + Byte(0) + Le(-3) + Byte(0) + Byte(1) + Byte(0) + Byte(0) +
               Byte(0) + Le(45) + Byte(0) + Le(2) + Str("bob") + Le(11) + Le(100) + Le(4) + Str(Cp("Юля")) + Le(12) +
               Le(7) + Le(0) + Byte(0) + Byte(0) + Le(9) + Str("Hi <userto>") + Str("Bye\r\n");
    }

    static void ExpectBodyValues(const TMyParams& p) {
        EXPECT_EQ("anna", p.Login);
        EXPECT_TRUE(p.SendImmediately);
        EXPECT_FALSE(p.MinimizeToTray);
        EXPECT_EQ(-3, p.TimeDiff);
        EXPECT_FALSE(p.ShowTips);
        EXPECT_TRUE(p.CheckMessages);
        EXPECT_FALSE(p.CheckComments);
        EXPECT_FALSE(p.CheckKMail);
        EXPECT_FALSE(p.CheckFriends);
        EXPECT_EQ(45, p.CheckInterval);
        EXPECT_FALSE(p.FlashIcon);
        ASSERT_EQ(2, p.Friends.Count());
        EXPECT_EQ("bob", p.Friends[0].Name);
        EXPECT_EQ(11, p.Friends[0].Id);
        EXPECT_EQ(100, p.Friends[0].Posts);
        EXPECT_EQ(4, p.Friends[0].NewPosts);
        EXPECT_EQ(Cp("Юля"), p.Friends[1].Name);
        EXPECT_EQ(12, p.Friends[1].Id);
        EXPECT_EQ(7, p.Friends[1].Posts);
        EXPECT_EQ(0, p.Friends[1].NewPosts);
        EXPECT_FALSE(p.NoLogin);
        EXPECT_FALSE(p.KMDeleteFromServer);
        EXPECT_EQ(9, p.KMReadInterval);
        EXPECT_EQ("Hi <userto>", p.KMHeader);
        EXPECT_EQ("Bye\r\n", p.KMFooter);
    }

    std::string Path(const std::string& login = "anna") const { return UserConfigPath(login); }

    // Creates the user's folder first, because WriteAll is given a path inside it.
    void Put(const Bytes& bytes, const std::string& login = "anna") const {
        ASSERT_TRUE(MakeFolders(ProgramFolder() + "/" + login));
        WriteAll(Path(login), bytes);
    }

    TempXdg Xdg;
};

// Both a missing file and one that starts with a different leading string give all the defaults,
// not an error.
TEST_F(UserConfig, MissingOrForeignFileGivesDefaults) {
    for (const Bytes& content : {Bytes(), Str("vorlinex") + Le(33) + Body(Scramble("x")) + Le(0)}) {
        if (!content.empty())
            Put(content);
        const TMyParams p("anna");
        EXPECT_EQ(ProgramFolder() + "/anna/user.cfg", p.FileName);
        EXPECT_EQ("", p.Login);
        EXPECT_EQ("", p.Password);
        EXPECT_FALSE(p.SendImmediately);
        EXPECT_TRUE(p.MinimizeToTray);
        EXPECT_FALSE(p.AutoRun);
        EXPECT_EQ(0, p.TimeDiff);
        EXPECT_TRUE(p.ShowTips);
        EXPECT_FALSE(p.CheckMessages);
        EXPECT_TRUE(p.CheckComments);
        EXPECT_TRUE(p.CheckKMail);
        EXPECT_TRUE(p.CheckFriends);
        EXPECT_EQ(30, p.CheckInterval);
        EXPECT_TRUE(p.FlashIcon);
        EXPECT_EQ(0, p.Friends.Count());
        EXPECT_TRUE(p.NoLogin);
        EXPECT_TRUE(p.KMDeleteFromServer);
        EXPECT_EQ(3, p.KMReadInterval);
        EXPECT_EQ(Cp("Здравствуйте, <userto>!"), p.KMHeader);
        EXPECT_EQ("--\r\n" + Cp("C уважением, <userfrom>"), p.KMFooter);
        EXPECT_TRUE(p.KMAutoAddContact);
    }
}

TEST_F(UserConfig, DefaultFooterSecondLineBeginsWithLatinC) {
    // The default footer's second line mixes a Latin C with Cyrillic text. The test pins those
    // exact bytes.
    const TMyParams p("anna");
    const auto lineStart = p.KMFooter.find("\r\n");
    ASSERT_NE(std::string::npos, lineStart);
    EXPECT_EQ('C', p.KMFooter[lineStart + 2]); // 0x43, not the Cyrillic 0xD1
    EXPECT_EQ(Cp(" уважением, <userfrom>"), p.KMFooter.substr(lineStart + 3));
}

// Version 31 has no auto-add field, so it stays true, and any bytes after KMFooter are ignored.
// Saving writes version 33 with the field appended as 1.
TEST_F(UserConfig, Version31HasNoAutoAddFieldAndIsSavedAs33) {
    // Once ending right after KMFooter, once with bytes after it that a
    // version 31 reader must leave alone.
    for (const Bytes& tail : {Bytes(), Le(0)}) {
        SCOPED_TRACE(tail.size());
        Put(Header(31) + Body(kScrambled) + tail);
        TMyParams p("anna");
        ExpectBodyValues(p);
        EXPECT_EQ(kPassword, p.Password);
        EXPECT_TRUE(p.KMAutoAddContact);

        p.Save();
        const Bytes saved = ReadAll(Path());
        // The password is scrambled afresh; everything else is fixed.
        const std::size_t at = Header(33).size() + Str("anna").size();
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(saved.at(at)));
        ASSERT_EQ(10 + 2 * kPassword.size(), length);
        const Bytes scrambled = saved.substr(at + 4, length);
        EXPECT_EQ(kPassword, Unscramble(scrambled));
        EXPECT_EQ(Header(33) + Body(scrambled) + Le(1), saved);
    }
}

// From version 32 on, the field is read, and any nonzero value such as 7 or -1 means true.
TEST_F(UserConfig, Version32AndLaterReadTheAutoAddField) {
    const struct {
        std::int32_t version;
        std::int32_t stored;
        bool expected;
    } cases[] = {{32, 0, false}, {32, 1, true}, {33, 0, false}, {33, 7, true}, {40, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version * 100 + c.stored);
        Put(Header(c.version) + Body(kScrambled) + Le(c.stored));
        const TMyParams p("anna");
        ExpectBodyValues(p);
        EXPECT_EQ(c.expected, p.KMAutoAddContact);
    }
}

// The round trip includes a password with zero and 0xFF bytes, a friend with empty name and zero
// counters, and an empty KMHeader. The saved file must not contain the password's plain bytes.
TEST_F(UserConfig, EveryFieldRoundTrips) {
    TMyParams p("anna");
    p.Login = "anna";
    p.Password = Bytes("\xC0\0\xFFpw\0", 6);
    p.SendImmediately = true;
    p.MinimizeToTray = false;
    p.TimeDiff = 10;
    p.ShowTips = false;
    p.CheckMessages = true;
    p.CheckComments = false;
    p.CheckKMail = false;
    p.CheckFriends = false;
    p.CheckInterval = 300;
    p.FlashIcon = false;
    p.Friends.AddCopy({Cp("Ёж"), 5, 6, 7});
    p.Friends.AddCopy({"", 0, 0, 0});
    p.NoLogin = false;
    p.KMDeleteFromServer = false;
    p.KMReadInterval = 0;
    p.KMHeader = "";
    p.KMFooter = Cp("Пока\r\n");
    p.KMAutoAddContact = false;
    p.Save();

    const TMyParams q("anna");
    EXPECT_EQ(p.Login, q.Login);
    EXPECT_EQ(p.Password, q.Password);
    EXPECT_EQ(p.SendImmediately, q.SendImmediately);
    EXPECT_EQ(p.MinimizeToTray, q.MinimizeToTray);
    EXPECT_EQ(p.TimeDiff, q.TimeDiff);
    EXPECT_EQ(p.ShowTips, q.ShowTips);
    EXPECT_EQ(p.CheckMessages, q.CheckMessages);
    EXPECT_EQ(p.CheckComments, q.CheckComments);
    EXPECT_EQ(p.CheckKMail, q.CheckKMail);
    EXPECT_EQ(p.CheckFriends, q.CheckFriends);
    EXPECT_EQ(p.CheckInterval, q.CheckInterval);
    EXPECT_EQ(p.FlashIcon, q.FlashIcon);
    ASSERT_EQ(2, q.Friends.Count());
    EXPECT_EQ(Cp("Ёж"), q.Friends[0].Name);
    EXPECT_EQ(5, q.Friends[0].Id);
    EXPECT_EQ(6, q.Friends[0].Posts);
    EXPECT_EQ(7, q.Friends[0].NewPosts);
    EXPECT_EQ("", q.Friends[1].Name);
    EXPECT_EQ(p.NoLogin, q.NoLogin);
    EXPECT_EQ(p.KMDeleteFromServer, q.KMDeleteFromServer);
    EXPECT_EQ(p.KMReadInterval, q.KMReadInterval);
    EXPECT_EQ(p.KMHeader, q.KMHeader);
    EXPECT_EQ(p.KMFooter, q.KMFooter);
    EXPECT_EQ(p.KMAutoAddContact, q.KMAutoAddContact);
    EXPECT_EQ(std::string::npos, ReadAll(Path()).find("pw")) << "password in the clear";
}

// Every cut shorter than the whole file must raise the read error. Even size 0 does, so an empty
// file differs from a missing one, which gives defaults.
TEST_F(UserConfig, TruncatedFileRaisesTheReadError) {
    const Bytes whole = Header(33) + Body(kScrambled) + Le(1);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        Put(whole.substr(0, size));
        EXPECT_EQ(ReadErrorText(), FailureOf([this] { TMyParams p("anna"); }));
    }
}

// An odd-length scrambled password inside user.cfg makes the whole load fail with the read error.
TEST_F(UserConfig, DamagedScrambledPasswordRaisesTheReadError) {
    Put(Header(33) + Body("0123456789abc") + Le(1));
    EXPECT_EQ(ReadErrorText(), FailureOf([] { TMyParams p("anna"); }));
}

// Save creates a missing user folder before writing.
TEST_F(UserConfig, SaveMakesTheUserFolder) {
    TMyParams p("newbie");
    p.Login = "newbie";
    p.Save();
    EXPECT_TRUE(IsFile(ProgramFolder() + "/newbie/user.cfg"));
    EXPECT_EQ("newbie", TMyParams("newbie").Login);
}

// Each failing save must raise the write-error text followed by the file's path. What already
// occupies the path is left untouched: the file standing for the folder, or the files inside the
// folder standing for user.cfg.
TEST_F(UserConfig, SaveThatCannotCreateTheFileRaisesWithThePath) {
    // The user's folder is a file.
    WriteAll(ProgramFolder() + "/anna", "not a folder");
    TMyParams p("anna");
    EXPECT_EQ(WriteErrorText() + p.FileName, FailureOf([&] { p.Save(); }));
    EXPECT_EQ("not a folder", ReadAll(ProgramFolder() + "/anna"));

    // An explicit path below a file.
    TMyParams q("anna", ProgramFolder() + "/anna/sub/user.cfg");
    EXPECT_EQ(WriteErrorText() + q.FileName, FailureOf([&] { q.Save(); }));

    // A non-empty folder in place of user.cfg.
    ASSERT_TRUE(MakeFolders(Path("boris")));
    WriteAll(Path("boris") + "/keep", "x");
    TMyParams r("boris");
    EXPECT_EQ(WriteErrorText() + r.FileName, FailureOf([&] { r.Save(); }));
    EXPECT_EQ("x", ReadAll(Path("boris") + "/keep"));
}

// A 300000-byte header makes the save fail under ExpectFullDiskSave with the write error.
// Afterwards the old bytes must still be there and the folder must hold a single entry, so no
// temporary file is left.
TEST_F(UserConfig, FailedSaveLeavesTheOldFileByteIdentical) {
    Put(Header(31) + Body(kScrambled));
    const Bytes old = ReadAll(Path());
    TMyParams p("anna");
    p.KMHeader = std::string(300000, 'h');
    ExpectFullDiskSave([&] { p.Save(); }, WriteErrorText() + p.FileName);
    EXPECT_EQ(old, ReadAll(Path()));
    EXPECT_EQ(0, std::system(("test $(ls -A '" + ProgramFolder() + "/anna' | wc -l) -eq 1").c_str()))
        << "temp file left";
}

// For empty, dot-only, slash-containing or zero-byte logins, nothing is loaded, even though valid
// files sit in and above the program folder. Save then fails with the write error, and neither
// those files nor an a/b folder change.
TEST_F(UserConfig, LoginThatLeavesItsFolderReadsAndWritesNothing) {
    // A valid user.cfg right in the program's folder and one above it.
    const Bytes file = Header(33) + Body(kScrambled) + Le(1);
    WriteAll(ProgramFolder() + "/user.cfg", file);
    WriteAll(ProgramFolder() + "/../user.cfg", file);
    for (const std::string& login : {std::string(), std::string("."), std::string(".."), std::string("..."),
                                     std::string("../.."), std::string("a/b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(login);
        TMyParams p(login);
        EXPECT_EQ("", p.Login);
        p.Login = "evil";
        // what() ends at the zero byte of the last login.
        EXPECT_EQ((WriteErrorText() + p.FileName).c_str(), FailureOf([&] { p.Save(); }));
    }
    EXPECT_EQ(file, ReadAll(ProgramFolder() + "/user.cfg"));
    EXPECT_EQ(file, ReadAll(ProgramFolder() + "/../user.cfg"));
    EXPECT_FALSE(IsFile(ProgramFolder() + "/a/b/user.cfg"));
}

// AutoRun follows the autostart entry for every user alike, and saving a user's settings does not
// affect it.
TEST_F(UserConfig, AutoRunComesFromTheAutostartEntryForEveryUser) {
    WriteAutoRun("/usr/bin/quorvel");
    TMyParams anna("anna");
    EXPECT_TRUE(anna.AutoRun);
    EXPECT_TRUE(TMyParams("boris").AutoRun);
    anna.Save(); // not stored in user.cfg

    DeleteAutoRun();
    EXPECT_FALSE(TMyParams("anna").AutoRun);
    EXPECT_FALSE(TMyParams("boris").AutoRun);
}

// ---------------------------------------------------------------- zenk.cfg

class GeneralConfig : public ::testing::Test {
protected:
    // In order: UseProxy, ProxyHost, ProxyPort, Left, Top, Height, Width, the user count 2 with
    // the two names, then LastUser.
    static Bytes Fields3To12() {
        return Byte(1) + Str("proxy.local") + Le(3128) + Le(10) + Le(20) + Le(300) + Le(400) + Le(2) + Str("anna") +
               Str(Cp("Борис")) + Str(Cp("Борис"));
    }

    static void ExpectFields3To12(const TGeneralParams& g) {
        EXPECT_TRUE(g.UseProxy);
        EXPECT_EQ("proxy.local", g.ProxyHost);
        EXPECT_EQ(3128, g.ProxyPort);
        EXPECT_EQ(10, g.Left);
        EXPECT_EQ(20, g.Top);
        EXPECT_EQ(300, g.Height);
        EXPECT_EQ(400, g.Width);
        EXPECT_EQ((std::vector<std::string>{"anna", Cp("Борис")}), g.Users);
        EXPECT_EQ(Cp("Борис"), g.LastUser);
    }

    std::string Path() const { return ProgramFolder() + "/zenk.cfg"; }

    // The stored field 15 of a saved zenk.cfg: its last string.
    Bytes StoredPassword(const Bytes& file) const {
        // Only valid for files written from Fields3To12 with ProxyUser "proxy". The result starts
        // after the password's own 4-byte length prefix and runs to the end of the file.
        const Bytes front = Header(33) + Fields3To12();
        const std::size_t at = front.size() + 1 + 4 + 5; // ProxyAuth, ProxyUser "proxy"
        return file.substr(at + 4);
    }

    TempXdg Xdg;
    // Ten bytes with a zero and CP1251 high bytes in them, so sealing must keep arbitrary bytes.
    const Bytes kSecret = Bytes("s3cr\0t-\xCF\xE0\xF0", 10);
};

TEST_F(GeneralConfig, MissingOrForeignFileGivesDefaults) {
    for (const Bytes& content : {Bytes(), Str("VORLINEX") + Le(33) + Fields3To12()}) {
        if (!content.empty())
            WriteAll(Path(), content);
        const TGeneralParams g;
        EXPECT_EQ(ProgramFolder() + "/zenk.cfg", g.FileName);
        EXPECT_EQ(0, g.Left);
        EXPECT_EQ(0, g.Top);
        EXPECT_EQ(0, g.Height);
        EXPECT_EQ(0, g.Width);
        EXPECT_FALSE(g.UseProxy);
        EXPECT_EQ("", g.ProxyHost);
        EXPECT_EQ(0, g.ProxyPort);
        EXPECT_FALSE(g.ProxyAuth);
        EXPECT_EQ("", g.ProxyUser);
        EXPECT_EQ("", g.ProxyPassword);
        EXPECT_TRUE(g.Users.empty());
        EXPECT_EQ("", g.LastUser);
    }
}

// A version 32 reader stops after field 12, leaving proxy authentication off even though more
// bytes follow.
TEST_F(GeneralConfig, Version32HasNoProxyAuthentication) {
    // Bytes after field 12 that a version 32 reader must leave alone.
    WriteAll(Path(), Header(32) + Fields3To12() + Byte(1) + Str("user") + Str("pw"));
    const TGeneralParams g;
    ExpectFields3To12(g);
    EXPECT_FALSE(g.ProxyAuth);
    EXPECT_EQ("", g.ProxyUser);
    EXPECT_EQ("", g.ProxyPassword);
}

// A version 33 password that is not in sealed form is taken as it stands.
TEST_F(GeneralConfig, Version33ReadsAPasswordStoredInTheClear) {
    WriteAll(Path(), Header(33) + Fields3To12() + Byte(1) + Str("user") + Str(kSecret));
    const TGeneralParams g;
    ExpectFields3To12(g);
    EXPECT_TRUE(g.ProxyAuth);
    EXPECT_EQ("user", g.ProxyUser);
    EXPECT_EQ(kSecret, g.ProxyPassword);
}

// Saving replaces a plain password with a sealed one that starts with "qvp1:". Every other byte of
// the file stays as written, and reading it back gives the original ten bytes.
TEST_F(GeneralConfig, EveryFieldRoundTripsWithThePasswordProtected) {
    WriteAll(Path(), Header(33) + Fields3To12() + Byte(1) + Str("proxy") + Str(kSecret));
    TGeneralParams g;
    g.Save();
    const Bytes file = ReadAll(Path());
    EXPECT_EQ(std::string::npos, file.find(kSecret)) << "proxy password in the clear";
    EXPECT_EQ(std::string::npos, file.find("s3cr"));
    const Bytes stored = StoredPassword(file);
    EXPECT_EQ(Header(33) + Fields3To12() + Byte(1) + Str("proxy") + Str(stored), file);
    EXPECT_EQ(0u, stored.rfind("qvp1:", 0));

    const TGeneralParams back;
    ExpectFields3To12(back);
    EXPECT_TRUE(back.ProxyAuth);
    EXPECT_EQ("proxy", back.ProxyUser);
    EXPECT_EQ(kSecret, back.ProxyPassword);
}

TEST_F(GeneralConfig, EmptyProxyPasswordIsStoredEmpty) {
    TGeneralParams g;
    g.Save();
    // All the defaults are stored. The empty password stays an empty string and is not sealed.
    EXPECT_EQ(Header(33) + Byte(0) + Str("") + Le(0) + Le(0) + Le(0) + Le(0) + Le(0) + Le(0) + Str("") + Byte(0) +
                  Str("") + Str(""),
              ReadAll(Path()));
}

TEST_F(GeneralConfig, AnotherKeyDoesNotRevealThePassword) {
    WriteAll(Path(), Header(33) + Fields3To12() + Byte(1) + Str("proxy") + Str(kSecret));
    TGeneralParams(Path()).Save();
    const Bytes stored = StoredPassword(ReadAll(Path()));

    // The same user with a new key: the password is lost, never the sealed text
    // taken for it, and a save keeps the sealed text.
    WriteAll(ConfigFolder() + "/secret.key", std::string(32, '\x11'));
    // With a key file of different content, the password opens to nothing and is reported lost.
    // Saving again writes the same sealed bytes rather than sealing an empty password.
    TGeneralParams withNewKey;
    EXPECT_EQ("", withNewKey.ProxyPassword);
    EXPECT_NE("", withNewKey.ProxyPasswordLost);
    withNewKey.Save();
    EXPECT_EQ(stored, StoredPassword(ReadAll(Path())));

    // Another user, who has no key at all.
    const std::string file = Path();
    // A fresh XDG tree has no key, so the same file reports the password as lost.
    TempXdg other;
    EXPECT_EQ("", TGeneralParams(file).ProxyPassword);
    EXPECT_NE("", TGeneralParams(file).ProxyPasswordLost);
}

TEST_F(GeneralConfig, TruncatedFileRaisesTheReadError) {
    const Bytes whole = Header(33) + Fields3To12() + Byte(1) + Str("proxy") + Str("pw");
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        WriteAll(Path(), whole.substr(0, size));
        // Every cut of zenk.cfg short of its full length raises the read error.
        EXPECT_EQ(ReadErrorText(), FailureOf([] { TGeneralParams g; }));
    }
}

TEST_F(GeneralConfig, SaveThatCannotCreateTheFileRaisesWithThePath) {
    WriteAll(Xdg.Dir.File("file"), "x");
    TGeneralParams g(Xdg.Dir.File("file/zenk.cfg"));
    EXPECT_EQ(WriteErrorText() + g.FileName, FailureOf([&] { g.Save(); }));
    // Update reports a write failure the same way Save does.
    EXPECT_EQ(WriteErrorText() + g.FileName, FailureOf([&] { g.Update([](TGeneralParams&) {}); }));

    ASSERT_TRUE(MakeFolders(Path()));
    WriteAll(Path() + "/keep", "x");
    TGeneralParams h;
    EXPECT_EQ(WriteErrorText() + h.FileName, FailureOf([&] { h.Save(); }));
    EXPECT_EQ("x", ReadAll(Path() + "/keep"));
}

TEST_F(GeneralConfig, FailedSaveLeavesTheOldFileByteIdentical) {
    WriteAll(Path(), Header(33) + Fields3To12() + Byte(1) + Str("proxy") + Str(kSecret));
    const Bytes old = ReadAll(Path());
    TGeneralParams g;
    g.Users.push_back(std::string(300000, 'u'));
    ExpectFullDiskSave([&] { g.Save(); }, WriteErrorText() + g.FileName);
    EXPECT_EQ(old, ReadAll(Path()));

    // A key that cannot be used stops the save before the file is touched.
    WriteAll(ConfigFolder() + "/secret.key", "short");
    // An unusable key raises an exception before any write happens.
    EXPECT_THROW(g.Save(), Exception);
    EXPECT_EQ(old, ReadAll(Path()));
    // One entry means only zenk.cfg remains and no temporary file was left.
    EXPECT_EQ(0, std::system(("test $(ls -A '" + ProgramFolder() + "' | wc -l) -eq 1").c_str())) << "temp file left";
}

// ---------------------------------------------------------------- one writer of zenk.cfg

TEST_F(GeneralConfig, UpdateReReadsSoNoWriterUndoesAnother) {
    // Two objects stand for two writers of one file. Update re-reads the file under its lock,
    // applies the change and saves, so neither stale copy undoes the other's users. Each object
    // ends up holding the merged state as of its own last update.
    TGeneralParams window;
    TGeneralParams cli;
    window.Update([](TGeneralParams& g) { g.Users.push_back("anna"); });
    cli.Update([](TGeneralParams& g) { g.Users.push_back("boris"); });
    // The window's stale copy still sets only its placement.
    window.Update([](TGeneralParams& g) { g.Left = 11; });
    cli.Update([](TGeneralParams& g) { g.LastUser = "boris"; });

    const TGeneralParams stored;
    EXPECT_EQ((std::vector<std::string>{"anna", "boris"}), stored.Users);
    EXPECT_EQ(11, stored.Left);
    EXPECT_EQ("boris", stored.LastUser);
    // Each writer holds what it wrote on top of the other's changes.
    EXPECT_EQ(stored.Users, window.Users);
    // The cli's later update re-read the file, so it now holds the window's Left.
    EXPECT_EQ(11, cli.Left);
    window.Reload();
    EXPECT_EQ("boris", window.LastUser);
}

// When the change throws, nothing is written and the object keeps the state from before the call,
// without "boris".
TEST_F(GeneralConfig, AFailedChangeLeavesFileAndObject) {
    TGeneralParams g;
    g.Update([](TGeneralParams& c) { c.Users = {"anna"}; });
    const Bytes before = ReadAll(Path());
    EXPECT_THROW(g.Update([](TGeneralParams& c) {
        c.Users.push_back("boris");
        throw Exception("no");
    }),
                 Exception);
    EXPECT_EQ(before, ReadAll(Path()));
    EXPECT_EQ(std::vector<std::string>{"anna"}, g.Users);
}

// Update keeps zenk.lock as a regular file with mode 0600. With a symlink in its place, Update
// throws before writing, and the link's target is not created.
TEST_F(GeneralConfig, UpdateTakesAnOwnLockFileOnly) {
    TGeneralParams g;
    g.Update([](TGeneralParams& c) { c.Top = 5; });
    const std::string lock = ProgramFolder() + "/zenk.lock";
    struct stat st {};
    ASSERT_EQ(0, ::lstat(lock.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    // A lock file pointing elsewhere would create or lock a file of somebody's choosing.
    ASSERT_EQ(0, ::unlink(lock.c_str()));
    const std::string target = Xdg.Dir.File("elsewhere");
    ASSERT_EQ(0, ::symlink(target.c_str(), lock.c_str()));
    const Bytes before = ReadAll(Path());
    EXPECT_THROW(g.Update([](TGeneralParams& c) { c.Top = 6; }), Exception);
    EXPECT_EQ(before, ReadAll(Path()));
    EXPECT_FALSE(IsFile(target));
}

// Two processes adding users at the same time: every one of them stays.
TEST_F(GeneralConfig, InterleavedWritersLoseNothing) {
    // Each of the two processes adds 40 users, so 80 names must survive.
    constexpr int kEach = 40;
    // Writes the file once before forking, so both processes start from an existing zenk.cfg.
    TGeneralParams().Update([](TGeneralParams&) {});
    const auto addUsers = [](const std::string& prefix) {
        TGeneralParams g;
        for (int i = 0; i < kEach; ++i)
            g.Update([&](TGeneralParams& c) { c.Users.push_back(prefix + std::to_string(i)); });
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Any exception makes the child exit with 1, and _exit leaves without running the parent's
    // exit handlers in the child.
    if (child == 0) {
        try {
            addUsers("child");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    addUsers("parent");
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> users = TGeneralParams().Users;
    // Exactly 80 names, no duplicates after sorting, and each expected name present means no
    // update was lost or applied twice.
    ASSERT_EQ(2u * kEach, users.size());
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users.end(), std::adjacent_find(users.begin(), users.end()));
    for (int i = 0; i < kEach; ++i)
        for (const std::string prefix : {"child", "parent"})
            EXPECT_TRUE(std::binary_search(users.begin(), users.end(), prefix + std::to_string(i))) << prefix << i;
}

} // namespace
