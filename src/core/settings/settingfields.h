#pragma once

#include "core/settings/params.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Every setting of user.cfg (TMyParams) and zenk.cfg (TGeneralParams) as one row
// of a table: the records take their defaults from it, Load and Save walk it,
// quorvel-cli's settings command lists and changes through it and the settings
// dialog takes its checks from it. A new setting is a member and one row.

enum class TSettingFile { User, General }; // user.cfg, zenk.cfg

// How a setting is shown and typed.
enum class TSettingShow {
    Bool,   // true / false
    Number, // a decimal number in Min..Max
    Text,   // windows-1251 text
    Secret, // a text that is never shown
    List,   // names (the friends, the users); shown only
};

// How a setting is kept in its file.
enum class TSettingStore {
    None,       // not in the file: AutoRun follows the autostart entry
    Byte,       // a flag as one byte, 0 or 1
    Int32,      // a number
    FlagInt32,  // a flag as an int32, 0 or 1
    String,     // a text
    Scrambled,  // a text through Scramble
    Protected,  // a text through ProtectSecret; only zenk.cfg's proxy password
    Friends,    // the friend list block
    StringList, // an int32 count, then the texts
};

using TSettingMember = std::variant<bool TMyParams::*, std::int32_t TMyParams::*, std::string TMyParams::*,
                                    TFriendList TMyParams::*, bool TGeneralParams::*, std::int32_t TGeneralParams::*,
                                    std::string TGeneralParams::*, std::vector<std::string> TGeneralParams::*>;

struct TSettingField {
    std::string_view Name; // as quorvel-cli's settings command shows it
    TSettingMember Member;
    TSettingShow Show = TSettingShow::Text;
    bool Changeable = true;        // false: shown only (the login, the lists, the last user)
    std::int64_t Default = 0;      // of a flag (0 or 1) or a number
    const char* DefaultText = "";  // of a text, UTF-8
    std::int64_t Min = 0, Max = 0; // of a number
    TSettingStore Store = TSettingStore::None;
    int Slot = 0;           // the field's number in its file; fields are kept in this order
    std::int32_t Since = 0; // the file version that brought it: an older file leaves the default

    TSettingFile File() const;
    bool Accepts(std::int64_t value) const { return value >= Min && value <= Max; }
};

// Both records' fields, in their declaration order.
const std::vector<TSettingField>& SettingFields();
// The field of that name, or nullptr.
const TSettingField* FindSettingField(std::string_view name);
// The field of that name; raises std::logic_error when there is none.
const TSettingField& SettingField(std::string_view name);
// The fields a file keeps, in file order.
std::vector<const TSettingField*> StoredSettingFields(TSettingFile file);

// The member a field maps to in its record (std::bad_variant_access when the
// field is no T of that record).
template <class T, class Record> auto& MemberOf(const TSettingField& field, Record& record) {
    using Plain = std::remove_const_t<Record>;
    return record.*std::get<T Plain::*>(field.Member);
}

// Sets every field of the record to its default.
void TakeSettingDefaults(TMyParams& my);
void TakeSettingDefaults(TGeneralParams& general);

// A setting's value: a flag, a number, a text or a list of names.
using TSettingValue = std::variant<bool, std::int64_t, std::string, std::vector<std::string>>;

// The value of field in the record it lives in; a list gives its names (the
// friends' nicks, the users).
TSettingValue SettingValue(const TSettingField& field, const TMyParams& my, const TGeneralParams& general);
// Sets field in the record it lives in. Raises std::out_of_range for a number
// outside Min..Max and std::invalid_argument for a value of another kind or a list.
void SetSetting(const TSettingField& field, TMyParams& my, TGeneralParams& general, const TSettingValue& value);
