/*
 * Tests the spell-check switch that is read from and written to the program's config file, and the
 * personal word list. Each test starts a TempXdg before touching any path, then writes files and
 * calls the functions under test. Writing is expected to keep unrelated lines, create missing
 * folders, leave files with mode 0600, and throw Exception when the folder cannot be made.
 */
#include "core/error.h"
#include "core/settings/spelling.h"
#include "core/storage/conffile.h"
#include "core/storage/paths.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns only the permission bits, or 0 when stat fails, so a missing file simply fails a
// comparison with 0600.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

TEST(SpellingTest, SwitchReadsQuorvelConf) {
    struct Case {
        const char* Conf; // nullptr: no file
        bool On;
    };
    // A value of 0, off, no or false turns the switch off, in any letter case and with blanks
    // around the key or value. A missing file, another key, a commented line or 1 leaves it on. An
    // empty value is skipped, so a later line decides.
    const Case cases[] = {
        {nullptr, true},
        {"service=example.org\n", true},
        {"spellcheck=0\n", false},
        {"  spellcheck = Off \n", false},
        {"spellcheck=no\n", false},
        {"spellcheck=FALSE\n", false},
        {"spellcheck=1\n", true},
        {"# spellcheck=0\n", true},
        {"spellcheck=\nspellcheck=0\n", false}, // the first line with a value counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Conf ? c.Conf : "(none)");
        // A new TempXdg for each case keeps a file written by an earlier case from being read.
        TempXdg xdg;
        if (c.Conf) {
            ASSERT_TRUE(MakeFolders(ConfigFolder()));
            WriteAll(ProgramConfPath(), c.Conf);
        }
        EXPECT_EQ(SpellCheckOn(), c.On);
    }
}

TEST(SpellingTest, SettingTheSwitchKeepsTheOtherLines) {
    TempXdg xdg;
    ASSERT_TRUE(MakeFolders(ConfigFolder()));
    // The file holds two spellcheck lines: the first is rewritten in place and the duplicate is
    // dropped, while the comment and the other keys keep their order.
    WriteAll(ProgramConfPath(), "# mine\nservice=https://journal.example.org\nspellcheck=1\nca=ca.pem\nspellcheck=1\n");
    SetSpellCheckOn(false);
    EXPECT_EQ(ReadAll(ProgramConfPath()), "# mine\nservice=https://journal.example.org\nspellcheck=0\nca=ca.pem\n");
    EXPECT_FALSE(SpellCheckOn());
    EXPECT_EQ(ConfigValue(ProgramConfPath(), "service"), "https://journal.example.org");
    SetSpellCheckOn(true);
    EXPECT_TRUE(SpellCheckOn());

    // No file, no folder yet: both are made, the file private.
    TempXdg fresh;
    // The second TempXdg is declared after xdg, and the call is expected to write into its still
    // empty tree.
    SetSpellCheckOn(false);
    EXPECT_EQ(ReadAll(ProgramConfPath()), "spellcheck=0\n");
    EXPECT_EQ(ModeOf(ProgramConfPath()), 0600u);
}

TEST(SpellingTest, UnwritableFilesRaise) {
    TempXdg xdg;
    // The config folder lies under a regular file: it cannot be made.
    WriteAll(xdg.Dir.File("blocker"), "x");
    ::setenv("XDG_CONFIG_HOME", xdg.Dir.File("blocker").c_str(), 1);
    // The failed write leaves the switch at its default, as the next line checks.
    EXPECT_THROW(SetSpellCheckOn(false), Exception);
    EXPECT_TRUE(SpellCheckOn());
    // Saving the word list through a regular file fails the same way.
    EXPECT_THROW(SaveWordList(xdg.Dir.File("blocker") + "/words.txt", {"a"}), Exception);
}

TEST(SpellingTest, WordListRoundTrip) {
    TempXdg xdg;
    ASSERT_TRUE(MakeFolders(ProgramFolder()));
    EXPECT_EQ(WordListPath(), ProgramFolder() + "/words.txt");
    // A word list that does not exist loads as empty.
    EXPECT_TRUE(LoadWordList(WordListPath()).empty());
    const std::vector<std::string> words = {"квортель", "Zimlo", "ёжик"};
    SaveWordList(WordListPath(), words);
    // One word per line, in the given order, each followed by a newline; UTF-8 bytes are stored
    // unchanged.
    EXPECT_EQ(ReadAll(WordListPath()), "квортель\nZimlo\nёжик\n");
    EXPECT_EQ(ModeOf(WordListPath()), 0600u);
    EXPECT_EQ(LoadWordList(WordListPath()), words);

    // Edited by hand: blanks, CR LF, empty lines and repeats are tolerated.
    WriteAll(WordListPath(), "  квортель \r\n\r\nZimlo\nквортель\n\tёжик");
    // Loading trims spaces, tabs and CR, skips empty lines, keeps only the first of repeated words
    // and accepts a last line with no newline.
    EXPECT_EQ(LoadWordList(WordListPath()), words);
}
