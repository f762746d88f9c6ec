// The settings command: every field of the user's and the program-wide settings
// by its name.

#include "cli/app.h"
#include "cli/args.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"

#include <climits>
#include <functional>
#include <type_traits>
#include <unistd.h>

namespace {

enum class Kind { Bool, Int, Text, Secret, ReadOnly };

// One setting: how it reads and writes the user's or the program-wide record.
struct Field {
    std::string Name;
    Kind Type;
    bool General; // stored in zenk.cfg, not user.cfg
    std::function<std::string(const TMyParams&, const TGeneralParams&)> Show;
    std::function<void(TMyParams&, TGeneralParams&, const std::string&)> Set; // the checked value
    std::int64_t Min = INT32_MIN;
    std::int64_t Max = INT32_MAX;
};

// A change asked for on the command line, checked before anything is applied.
struct Change {
    const Field* Target;
    std::string Value; // windows-1251 text, "0"/"1" or a decimal number
};

const char* const kMasked = "********";

// The record a field lives in, const or not.
template <class Owner, class My, class General> auto& Pick(My& my, General& general) {
    if constexpr (std::is_same_v<Owner, TMyParams>)
        return my;
    else
        return general;
}

template <class Owner> constexpr bool IsGeneral() {
    return std::is_same_v<Owner, TGeneralParams>;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + Escape(item, ',');
    return text;
}

template <class Owner> Field BoolField(const std::string& name, bool Owner::*member) {
    return {name, Kind::Bool, IsGeneral<Owner>(),
            [member](const TMyParams& my, const TGeneralParams& general) {
                return std::string(Pick<Owner>(my, general).*member ? "true" : "false");
            },
            [member](TMyParams& my, TGeneralParams& general, const std::string& value) {
                Pick<Owner>(my, general).*member = value == "1";
            }};
}

template <class Owner>
Field IntField(const std::string& name, std::int32_t Owner::*member, std::int64_t min, std::int64_t max) {
    return {name,
            Kind::Int,
            IsGeneral<Owner>(),
            [member](const TMyParams& my, const TGeneralParams& general) {
                return std::to_string(Pick<Owner>(my, general).*member);
            },
            [member](TMyParams& my, TGeneralParams& general, const std::string& value) {
                Pick<Owner>(my, general).*member = static_cast<std::int32_t>(std::stol(value));
            },
            min,
            max};
}

template <class Owner> Field TextField(const std::string& name, std::string Owner::*member, Kind type = Kind::Text) {
    return {name, type, IsGeneral<Owner>(),
            [member, type](const TMyParams& my, const TGeneralParams& general) {
                const std::string& value = Pick<Owner>(my, general).*member;
                if (type == Kind::Secret)
                    return std::string(value.empty() ? "" : kMasked);
                return Escape(value);
            },
            [member](TMyParams& my, TGeneralParams& general, const std::string& value) {
                Pick<Owner>(my, general).*member = value;
            }};
}

Field ReadOnlyField(const std::string& name, bool general,
                    std::function<std::string(const TMyParams&, const TGeneralParams&)> show) {
    return {name, Kind::ReadOnly, general, std::move(show), nullptr};
}

// Every field of both records, in their declaration order.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        ReadOnlyField("Login", false, [](const TMyParams& my, const TGeneralParams&) { return Escape(my.Login); }),
        TextField("Password", &TMyParams::Password, Kind::Secret),
        BoolField("SendImmediately", &TMyParams::SendImmediately),
        BoolField("MinimizeToTray", &TMyParams::MinimizeToTray),
        BoolField("AutoRun", &TMyParams::AutoRun),
        IntField("TimeDiff", &TMyParams::TimeDiff, -10, 10),
        BoolField("ShowTips", &TMyParams::ShowTips),
        BoolField("CheckMessages", &TMyParams::CheckMessages),
        BoolField("CheckComments", &TMyParams::CheckComments),
        BoolField("CheckKMail", &TMyParams::CheckKMail),
        BoolField("CheckFriends", &TMyParams::CheckFriends),
        IntField("CheckInterval", &TMyParams::CheckInterval, 10, 300),
        BoolField("FlashIcon", &TMyParams::FlashIcon),
        ReadOnlyField("Friends", false,
                      [](const TMyParams& my, const TGeneralParams&) {
                          std::vector<std::string> names;
                          for (int i = 0; i < my.Friends.Count(); ++i)
                              names.push_back(my.Friends[i].Name);
                          return Joined(names);
                      }),
        BoolField("NoLogin", &TMyParams::NoLogin),
        BoolField("KMDeleteFromServer", &TMyParams::KMDeleteFromServer),
        // Seconds; the window's timer takes the value in milliseconds.
        IntField("KMReadInterval", &TMyParams::KMReadInterval, 0, INT32_MAX / 1000),
        TextField("KMHeader", &TMyParams::KMHeader),
        TextField("KMFooter", &TMyParams::KMFooter),
        BoolField("KMAutoAddContact", &TMyParams::KMAutoAddContact),
        IntField("Left", &TGeneralParams::Left, INT32_MIN, INT32_MAX),
        IntField("Top", &TGeneralParams::Top, INT32_MIN, INT32_MAX),
        IntField("Height", &TGeneralParams::Height, INT32_MIN, INT32_MAX),
        IntField("Width", &TGeneralParams::Width, INT32_MIN, INT32_MAX),
        BoolField("UseProxy", &TGeneralParams::UseProxy),
        TextField("ProxyHost", &TGeneralParams::ProxyHost),
        IntField("ProxyPort", &TGeneralParams::ProxyPort, 0, 65535),
        BoolField("ProxyAuth", &TGeneralParams::ProxyAuth),
        TextField("ProxyUser", &TGeneralParams::ProxyUser),
        TextField("ProxyPassword", &TGeneralParams::ProxyPassword, Kind::Secret),
        ReadOnlyField("Users", true,
                      [](const TMyParams&, const TGeneralParams& general) { return Joined(general.Users); }),
        ReadOnlyField("LastUser", true,
                      [](const TMyParams&, const TGeneralParams& general) { return Escape(general.LastUser); }),
    };
    return fields;
}

const Field& FindField(const std::string& name) {
    for (const Field& field : Fields())
        if (field.Name == name)
            return field;
    throw UsageError("unknown setting " + name);
}

// The window program that autostart runs: beside quorvel-cli when installed,
// in the build tree's app folder otherwise.
std::string WindowExecutable() {
    std::string self(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length > 0) {
        self.resize(static_cast<std::size_t>(length));
        const std::string folder = self.substr(0, self.rfind('/'));
        for (const std::string& candidate : {folder + "/quorvel", folder + "/../app/quorvel"})
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
    }
    throw Exception(Cp("программа quorvel не найдена рядом с quorvel-cli"));
}

} // namespace

int CliApp::Settings(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    // Every name and value is checked before the login: wrong use asks nothing
    // and changes nothing.
    std::vector<Change> changes;
    std::vector<const Field*> shown;
    for (const std::string& arg : parsed.Positional) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const Field& field = FindField(name);
        if (eq == std::string::npos) {
            if (field.Type == Kind::Secret)
                changes.push_back({&field, std::string()});
            else
                shown.push_back(&field);
            continue;
        }
        const std::string value = arg.substr(eq + 1);
        switch (field.Type) {
        case Kind::ReadOnly:
            throw UsageError(name + " cannot be changed here");
        case Kind::Secret:
            throw UsageError(name + " is never taken from the command line; run \"settings " + name +
                             "\" and type it, or give it on stdin");
        case Kind::Bool:
            changes.push_back({&field, ParseBool(value, name) ? "1" : "0"});
            break;
        case Kind::Int:
            changes.push_back({&field, std::to_string(ParseNumber(value, field.Min, field.Max, name))});
            break;
        case Kind::Text:
            changes.push_back({&field, FromArg(Unescape(value))});
            break;
        }
    }
    if (parsed.Positional.empty())
        for (const Field& field : Fields())
            shown.push_back(&field);

    LogIn();
    TMyParams& my = *Session->MyParams;
    for (Change& change : changes) {
        if (change.Target->Type != Kind::Secret)
            continue;
        const std::string prompt =
            change.Target->Name == "Password" ? Cp("Новый пароль для ") + my.Login + ": " : Cp("Пароль прокси: ");
        if (!ReadSecretLine(prompt, change.Value))
            throw Exception(Cp("Пароль не введен"));
    }

    int status = 0;
    const bool autoRunBefore = my.AutoRun;
    for (const Change& change : changes) {
        change.Target->Set(my, *General, change.Value);
        Unsaved |= kSettingsFile;
        if (change.Target->General)
            GeneralChanges.push_back([this, target = change.Target, value = change.Value](TGeneralParams& general) {
                target->Set(*Session->MyParams, general, value);
            });
    }
    // As the settings dialog: the autostart entry follows a changed flag, and a
    // failure is reported while the rest is saved all the same.
    if (my.AutoRun != autoRunBefore) {
        try {
            if (my.AutoRun)
                WriteAutoRun(WindowExecutable());
            else
                DeleteAutoRun();
        } catch (const Exception& e) {
            Host.Show(my.AutoRun ? AutoRunAddFailureText(e.what()) : AutoRunDeleteFailureText(e.what()), "", miError);
            status = 1;
        }
    }

    for (const Field* field : shown)
        PrintOut(field->Name + "=" + field->Show(my, *General) + "\n");
    return status;
}
