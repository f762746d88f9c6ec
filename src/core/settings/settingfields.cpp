/*
 * Builds the one static table of all settings and the operations that walk it. Flag, Number, Text,
 * Secret and List each make a row of one Show kind with its default and range, and Stored attaches
 * the file slot, the store and the version that brought the field. TakeDefaults, ValueIn and SetIn
 * branch on Show and reach the member through MemberOf, so a row's Show must agree with its
 * member's type or std::get throws std::bad_variant_access. The public functions pick TMyParams or
 * TGeneralParams by File(), which rests on the order of TSettingMember's alternatives.
 * StoredSettingFields gives Load and Save the fields in slot order.
 */
#include "core/settings/settingfields.h"

#include "core/text/cp1251.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <type_traits>

namespace {

// Slot 0 means the setting is not kept in its file: Stored then sets the store to None and
// StoredSettingFields skips the row.
constexpr int kNotStored = 0;
// user.cfg gained KMAutoAddContact at version 32, zenk.cfg the proxy login at 33.
constexpr std::int32_t kAutoAddContactVersion = 32;
constexpr std::int32_t kProxyAuthVersion = 33;

// The field is taken by value and returned with store, slot and version filled in.
TSettingField Stored(TSettingField field, TSettingStore store, int slot, std::int32_t since) {
    field.Store = slot == kNotStored ? TSettingStore::None : store;
    field.Slot = slot;
    field.Since = since;
    return field;
}

template <class Record>
TSettingField Flag(std::string_view name, bool Record::*member, bool byDefault, int slot,
                   TSettingStore store = TSettingStore::Byte, std::int32_t since = 0) {
    // A flag's default is kept in the int64 Default as 0 or 1.
    TSettingField field{name, member, TSettingShow::Bool};
    field.Default = byDefault ? 1 : 0;
    return Stored(field, store, slot, since);
}

template <class Record>
TSettingField Number(std::string_view name, std::int32_t Record::*member, std::int32_t byDefault, std::int64_t min,
                     std::int64_t max, int slot) {
    TSettingField field{name, member, TSettingShow::Number};
    field.Default = byDefault;
    field.Min = min;
    field.Max = max;
    // Numbers are always stored as int32 and have been in the file since the first version.
    return Stored(field, TSettingStore::Int32, slot, 0);
}

template <class Record>
TSettingField Text(std::string_view name, std::string Record::*member, const char* byDefault, int slot,
                   std::int32_t since = 0) {
    TSettingField field{name, member, TSettingShow::Text};
    // DefaultText stays UTF-8 here; TakeDefaults converts it through Cp when applying it.
    field.DefaultText = byDefault;
    return Stored(field, TSettingStore::String, slot, since);
}

template <class Record>
TSettingField Secret(std::string_view name, std::string Record::*member, TSettingStore store, int slot,
                     std::int32_t since = 0) {
    // The caller picks the store: Scrambled for the user's password, Protected for the proxy
    // password.
    return Stored({name, member, TSettingShow::Secret}, store, slot, since);
}

// Member is a template parameter because the lists differ in type: TFriendList in TMyParams, a
// vector of strings in TGeneralParams.
template <class Member> TSettingField List(std::string_view name, Member member, TSettingStore store, int slot) {
    TSettingField field{name, member, TSettingShow::List};
    field.Changeable = false;
    return Stored(field, store, slot, 0);
}

// Callers must check Changeable themselves: SetSetting does not look at it.
TSettingField ShownOnly(TSettingField field) {
    field.Changeable = false;
    return field;
}

// Walks the whole table and skips the other file's rows; texts and secrets are converted through
// Cp, and lists keep what they hold.
template <class Record> void TakeDefaults(Record& record, TSettingFile file) {
    for (const TSettingField& field : SettingFields()) {
        if (field.File() != file)
            continue;
        switch (field.Show) {
        case TSettingShow::Bool:
            MemberOf<bool>(field, record) = field.Default != 0;
            break;
        case TSettingShow::Number:
            MemberOf<std::int32_t>(field, record) = static_cast<std::int32_t>(field.Default);
            break;
        case TSettingShow::Text:
        case TSettingShow::Secret:
            MemberOf<std::string>(field, record) = Cp(field.DefaultText);
            break;
        case TSettingShow::List:
            break; // starts empty
        }
    }
}

template <class Record> TSettingValue ValueIn(const TSettingField& field, const Record& record) {
    switch (field.Show) {
    case TSettingShow::Bool:
        return MemberOf<bool>(field, record);
    case TSettingShow::Number:
        // The int32 is widened to match TSettingValue's int64.
        return std::int64_t{MemberOf<std::int32_t>(field, record)};
    case TSettingShow::Text:
    case TSettingShow::Secret:
        return MemberOf<std::string>(field, record);
    case TSettingShow::List:
        break;
    }
    // A list row of TMyParams can only be TFriendList, so the friends are reduced to their names.
    if constexpr (std::is_same_v<Record, TGeneralParams>) {
        return MemberOf<std::vector<std::string>>(field, record);
    } else {
        std::vector<std::string> nicks;
        for (const TFriend& item : MemberOf<TFriendList>(field, record).Items)
            nicks.push_back(item.Name);
        return nicks;
    }
}

template <class Record> void SetIn(const TSettingField& field, Record& record, const TSettingValue& value) {
    // The message is built before the branch and used by every refusal below.
    const std::string refused = "setting " + std::string(field.Name) + " takes no such value";
    switch (field.Show) {
    case TSettingShow::Bool:
        if (!std::holds_alternative<bool>(value))
            throw std::invalid_argument(refused);
        MemberOf<bool>(field, record) = std::get<bool>(value);
        return;
    case TSettingShow::Number:
        if (!std::holds_alternative<std::int64_t>(value))
            throw std::invalid_argument(refused);
        // The range is checked on the int64 before narrowing: CheckInterval 5 or 5000000000 is
        // refused, never wrapped into int32.
        if (!field.Accepts(std::get<std::int64_t>(value)))
            throw std::out_of_range("setting " + std::string(field.Name) + " out of its range");
        MemberOf<std::int32_t>(field, record) = static_cast<std::int32_t>(std::get<std::int64_t>(value));
        return;
    case TSettingShow::Text:
    case TSettingShow::Secret:
        if (!std::holds_alternative<std::string>(value))
            throw std::invalid_argument(refused);
        MemberOf<std::string>(field, record) = std::get<std::string>(value);
        return;
    case TSettingShow::List:
        break;
    }
    // List rows reach here, so a list can never be set through this path.
    throw std::invalid_argument(refused);
}

} // namespace

// Reordering TSettingMember's alternatives would move settings to the wrong file.
TSettingFile TSettingField::File() const {
    // The first four alternatives are members of TMyParams.
    return Member.index() < 4 ? TSettingFile::User : TSettingFile::General;
}

const std::vector<TSettingField>& SettingFields() {
    using S = TSettingStore;
    using My = TMyParams;
    using General = TGeneralParams;
    // A function-local static, built once on first call; the pointers and references handed out
    // stay valid for the program's life. The table order differs from slot order for zenk.cfg,
    // where Left (6) comes before UseProxy (3).
    static const std::vector<TSettingField> fields = {
        // user.cfg; slots 1 and 2 are the magic and the version.
        ShownOnly(Text("Login", &My::Login, "", 3)),
        Secret("Password", &My::Password, S::Scrambled, 4),
        Flag("SendImmediately", &My::SendImmediately, false, 5),
        Flag("MinimizeToTray", &My::MinimizeToTray, true, 6),
        Flag("AutoRun", &My::AutoRun, false, kNotStored),
        Number("TimeDiff", &My::TimeDiff, 0, -10, 10, 7),
        Flag("ShowTips", &My::ShowTips, true, 8),
        Flag("CheckMessages", &My::CheckMessages, false, 9),
        Flag("CheckComments", &My::CheckComments, true, 10),
        Flag("CheckKMail", &My::CheckKMail, true, 11),
        Flag("CheckFriends", &My::CheckFriends, true, 12),
        Number("CheckInterval", &My::CheckInterval, 30, 10, 300, 13),
        Flag("FlashIcon", &My::FlashIcon, true, 14),
        List("Friends", &My::Friends, S::Friends, 15),
        Flag("NoLogin", &My::NoLogin, true, 16),
        Flag("KMDeleteFromServer", &My::KMDeleteFromServer, true, 17),
        // Seconds; the window's timer takes the value in milliseconds.
        Number("KMReadInterval", &My::KMReadInterval, 3, 0, INT32_MAX / 1000, 18),
        Text("KMHeader", &My::KMHeader, "Здравствуйте, <userto>!", 19),
        // The C of the second line is the Latin letter.
        Text("KMFooter", &My::KMFooter, "--\r\nC уважением, <userfrom>", 20),
        Flag("KMAutoAddContact", &My::KMAutoAddContact, true, 21, S::FlagInt32, kAutoAddContactVersion),
        // zenk.cfg
        Number("Left", &General::Left, 0, INT32_MIN, INT32_MAX, 6),
        Number("Top", &General::Top, 0, INT32_MIN, INT32_MAX, 7),
        Number("Height", &General::Height, 0, INT32_MIN, INT32_MAX, 8),
        Number("Width", &General::Width, 0, INT32_MIN, INT32_MAX, 9),
        Flag("UseProxy", &General::UseProxy, false, 3),
        Text("ProxyHost", &General::ProxyHost, "", 4),
        Number("ProxyPort", &General::ProxyPort, 0, 0, 65535, 5),
        Flag("ProxyAuth", &General::ProxyAuth, false, 13, S::Byte, kProxyAuthVersion),
        Text("ProxyUser", &General::ProxyUser, "", 14, kProxyAuthVersion),
        Secret("ProxyPassword", &General::ProxyPassword, S::Protected, 15, kProxyAuthVersion),
        // Slot 10 holds the count, slot 11 the logins.
        List("Users", &General::Users, S::StringList, 10),
        ShownOnly(Text("LastUser", &General::LastUser, "", 12)),
    };
    return fields;
}

// A linear, case-sensitive search that returns the first row of that name.
const TSettingField* FindSettingField(std::string_view name) {
    for (const TSettingField& field : SettingFields())
        if (field.Name == name)
            return &field;
    return nullptr;
}

const TSettingField& SettingField(std::string_view name) {
    if (const TSettingField* field = FindSettingField(name))
        return *field;
    // An unknown name raises std::logic_error here instead of giving null.
    throw std::logic_error("no setting " + std::string(name));
}

// stable_sort by Slot puts zenk.cfg's fields as UseProxy 3, ProxyHost 4, ProxyPort 5, Left 6 and
// on, whatever their table order; rows with equal slots keep table order.
std::vector<const TSettingField*> StoredSettingFields(TSettingFile file) {
    std::vector<const TSettingField*> stored;
    for (const TSettingField& field : SettingFields())
        if (field.File() == file && field.Store != TSettingStore::None)
            stored.push_back(&field);
    std::stable_sort(stored.begin(), stored.end(),
                     [](const TSettingField* a, const TSettingField* b) { return a->Slot < b->Slot; });
    return stored;
}

void TakeSettingDefaults(TMyParams& my) {
    TakeDefaults(my, TSettingFile::User);
}

void TakeSettingDefaults(TGeneralParams& general) {
    TakeDefaults(general, TSettingFile::General);
}

TSettingValue SettingValue(const TSettingField& field, const TMyParams& my, const TGeneralParams& general) {
    // ValueIn is instantiated for each record, so every row of that file must name a member of
    // that record.
    return field.File() == TSettingFile::User ? ValueIn(field, my) : ValueIn(field, general);
}

void SetSetting(const TSettingField& field, TMyParams& my, TGeneralParams& general, const TSettingValue& value) {
    if (field.File() == TSettingFile::User)
        SetIn(field, my, value);
    else
        SetIn(field, general, value);
}
