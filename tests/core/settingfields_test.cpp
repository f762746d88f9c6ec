/*
 * Checks the table of setting fields against rows written out here: every field has a row, fresh
 * records hold each default, numbers keep to their range, values of the wrong kind are refused,
 * and every field survives a save and reload. Lists cannot be set through the table, so Change
 * fills them through the records instead. Cursor walks the saved files' bytes to blank the
 * password fields that change at every save, so byte comparisons compare only the settings
 * themselves.
 */
#include "core/settings/params.h"
#include "core/settings/settingfields.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string_view>

namespace {

using Names = std::vector<std::string>;

// What each setting is, stated here rather than taken from the table.
struct Row {
    // Must match the field's name in the table; FieldOf looks it up by this string.
    const char* Name;
    TSettingValue Default;
    TSettingValue Changed; // differs from Default
    // Min and Max matter only for number rows; the range test uses them as the ends that must be
    // accepted.
    std::int64_t Min = 0;
    std::int64_t Max = 0; // of a number
};

// Gives a literal the int64_t type so the variant holds the number alternative.
std::int64_t N(std::int64_t value) {
    return value;
}

// Returns std::string so the variant holds the string alternative rather than converting the
// pointer.
std::string S(const char* text) {
    return text;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"Login", S(""), S("Anna")},
        {"Password", S(""), std::string("\xC0\0\xFFpw", 5)},
        {"SendImmediately", false, true},
        {"MinimizeToTray", true, false},
        {"AutoRun", false, true},
        {"TimeDiff", N(0), N(-10), -10, 10},
        {"ShowTips", true, false},
        {"CheckMessages", false, true},
        {"CheckComments", true, false},
        {"CheckKMail", true, false},
        {"CheckFriends", true, false},
        {"CheckInterval", N(30), N(300), 10, 300},
        {"FlashIcon", true, false},
        {"Friends", Names{}, Names{S("bob"), Cp("Юля")}},
        {"NoLogin", true, false},
        {"KMDeleteFromServer", true, false},
        {"KMReadInterval", N(3), N(0), 0, INT32_MAX / 1000},
        {"KMHeader", Cp("Здравствуйте, <userto>!"), S("")},
        // The C of the second line is the Latin letter.
        {"KMFooter", "--\r\nC" + Cp(" уважением, <userfrom>"), Cp("Пока\r\n")},
        {"KMAutoAddContact", true, false},
        {"Left", N(0), N(INT32_MIN), INT32_MIN, INT32_MAX},
        {"Top", N(0), N(-1), INT32_MIN, INT32_MAX},
        {"Height", N(0), N(INT32_MAX), INT32_MIN, INT32_MAX},
        {"Width", N(0), N(1024), INT32_MIN, INT32_MAX},
        {"UseProxy", false, true},
        {"ProxyHost", S(""), S("proxy.local")},
        {"ProxyPort", N(0), N(65535), 0, 65535},
        {"ProxyAuth", false, true},
        {"ProxyUser", S(""), Cp("Юзер")},
        {"ProxyPassword", S(""), std::string("s3\0t\xCF", 5)},
        {"Users", Names{}, Names{S("anna"), Cp("Борис")}},
        {"LastUser", S(""), S("anna")},
    };
    return rows;
}

// Throws for a row whose name is not in the table, so a misspelled row fails its test instead of
// being skipped.
const TSettingField& FieldOf(const Row& row) {
    const TSettingField* field = FindSettingField(row.Name);
    if (!field)
        throw std::logic_error(std::string("no setting ") + row.Name);
    return *field;
}

// Lists are shown only; a test fills them through their records.
void Change(const Row& row, TMyParams& my, TGeneralParams& general) {
    const TSettingField& field = FieldOf(row);
    // Non-list values go through SetSetting. Friends get records with fixed numbers and Users get
    // plain names, depending on which file the field belongs to.
    if (field.Show != TSettingShow::List) {
        SetSetting(field, my, general, row.Changed);
        return;
    }
    for (const std::string& name : std::get<Names>(row.Changed)) {
        if (field.File() == TSettingFile::User)
            my.Friends.AddCopy({name, 5, 6, 7});
        else
            general.Users.push_back(name);
    }
}

// Reads a record file's fields by hand, to blank the bytes that are drawn afresh
// at every save: the scrambled password, the protected proxy password.
class Cursor {
public:
    explicit Cursor(std::string& bytes)
        : Bytes(bytes) {}
    // Reads four bytes as a little-endian 32-bit integer, so the byte at At+3 is the highest. at()
    // throws if the file is shorter than expected.
    std::int32_t Int() {
        std::int32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 8 |
                                              static_cast<unsigned char>(Bytes.at(At + i)));
        At += 4;
        return value;
    }
    void Skip(std::size_t count) { At += count; }
    // Strings are stored as a 32-bit length followed by that many bytes.
    void SkipString() { Skip(static_cast<std::size_t>(Int())); }
    void BlankString() {
        const auto length = static_cast<std::size_t>(Int());
        // Zeros the string's bytes but keeps its length, so a change in length still shows in the
        // comparisons.
        Bytes.replace(At, length, length, '\0');
        At += length;
    }

private:
    std::string& Bytes;
    // Reading starts just past the file header.
    std::size_t At = Header(33).size();
};

std::string StableUserCfg(std::string bytes) {
    Cursor file(bytes);
    file.SkipString(); // Login
    // The field after Login is the one blanked.
    file.BlankString();
    return bytes;
}

// Walks zenk.cfg fields in their stored order to reach the proxy password, which comes after
// ProxyUser.
std::string StableZenkCfg(std::string bytes) {
    Cursor file(bytes);
    file.Skip(1); // UseProxy
    file.SkipString();
    file.Skip(5 * 4); // ProxyPort, Left, Top, Height, Width
    // A count followed by that many user names.
    for (std::int32_t users = file.Int(); users > 0; --users)
        file.SkipString();
    file.SkipString(); // LastUser
    file.Skip(1);      // ProxyAuth
    file.SkipString();
    file.BlankString();
    return bytes;
}

class SettingTable : public ::testing::Test {
protected:
    // Both files are read through the stabilizers, so two saves of the same settings compare
    // equal.
    std::string UserCfg() const { return StableUserCfg(ReadAll(UserConfigPath("anna"))); }
    std::string ZenkCfg() const { return StableZenkCfg(ReadAll(ProgramFolder() + "/zenk.cfg")); }

    TempXdg Xdg;
};

TEST_F(SettingTable, EveryFieldHasARowHere) {
    for (const TSettingField& field : SettingFields()) {
        bool found = false;
        for (const Row& row : Rows())
            found = found || field.Name == row.Name;
        EXPECT_TRUE(found) << field.Name;
    }
}

TEST_F(SettingTable, FreshRecordsHoldTheDefaults) {
    const TMyParams my("anna");
    const TGeneralParams general;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SettingValue(FieldOf(row), my, general) == row.Default);
    }
}

TEST_F(SettingTable, NumbersTakeTheirRangeAndRefuseBothEndsBeyond) {
    TMyParams my("anna");
    TGeneralParams general;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TSettingField& field = FieldOf(row);
        if (!std::holds_alternative<std::int64_t>(row.Default)) {
            EXPECT_NE(TSettingShow::Number, field.Show);
            continue;
        }
        ASSERT_EQ(TSettingShow::Number, field.Show);
        // Both ends are accepted. The loop ends at Max, which is why each refused value below must
        // leave Max in place.
        for (const std::int64_t inside : {row.Min, row.Max}) {
            SetSetting(field, my, general, inside);
            EXPECT_TRUE(SettingValue(field, my, general) == TSettingValue(inside));
        }
        for (const std::int64_t outside : {row.Min - 1, row.Max + 1}) {
            // One beyond either end is refused both by Accepts and by SetSetting, which throws
            // out_of_range without changing the stored value.
            EXPECT_FALSE(field.Accepts(outside));
            EXPECT_THROW(SetSetting(field, my, general, outside), std::out_of_range);
            EXPECT_TRUE(SettingValue(field, my, general) == TSettingValue(row.Max)) << "changed by a refused value";
        }
    }
}

TEST_F(SettingTable, ValuesOfAnotherKindAreRefused) {
    TMyParams my("anna");
    TGeneralParams general;
    const struct {
        const char* Name;
        TSettingValue Value;
    } cases[] = {{"CheckInterval", true}, {"ShowTips", N(1)}, {"KMHeader", N(5)}, {"Users", Names{"x"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(SetSetting(SettingField(c.Name), my, general, c.Value), std::invalid_argument);
    }
}

// Each field changed alone: stored fields come back from the file and a second
// save writes the same bytes; AutoRun leaves user.cfg as it was.
TEST_F(SettingTable, EachFieldRoundTripsThroughItsFile) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TSettingField& field = FieldOf(row);
        {
            TMyParams base("anna");
            base.Login = "anna";
            base.Save();
            TGeneralParams().Save();
        }
        const std::string userBefore = UserCfg();
        const std::string zenkBefore = ZenkCfg();

        TMyParams my("anna");
        TGeneralParams general;
        Change(row, my, general);
        my.Save();
        general.Save();
        const std::string userSaved = UserCfg();
        const std::string zenkSaved = ZenkCfg();

        TMyParams myAgain("anna");
        TGeneralParams generalAgain;
        // AutoRun follows the autostart entry; every other field is in its file.
        if (std::string_view(row.Name) == "AutoRun") {
            EXPECT_EQ(userBefore, userSaved);
            EXPECT_TRUE(SettingValue(field, myAgain, generalAgain) == row.Default);
        } else {
            EXPECT_TRUE(SettingValue(field, myAgain, generalAgain) == row.Changed);
            const bool user = field.File() == TSettingFile::User;
            // The blanked passwords differ in length only.
            EXPECT_NE(user ? userBefore : zenkBefore, user ? userSaved : zenkSaved);
            EXPECT_EQ(user ? zenkBefore : userBefore, user ? zenkSaved : userSaved);
        }
        // Saving the reloaded records again must produce the same bytes once the passwords are
        // blanked.
        myAgain.Save();
        generalAgain.Save();
        EXPECT_EQ(userSaved, UserCfg());
        EXPECT_EQ(zenkSaved, ZenkCfg());
    }
}

} // namespace
