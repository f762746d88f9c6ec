// The settings command: every field of the user's and the program-wide settings
// by its name.

#include "cli/app.h"
#include "cli/args.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "core/settings/settingfields.h"
#include "core/text/cp1251.h"

#include <climits>
#include <unistd.h>

namespace {

// A change asked for on the command line, checked before anything is applied.
struct Change {
    // Target comes from FindSettingField's table; Value holds the parsed value, or an empty string
    // for a secret until it is typed.
    const TSettingField* Target;
    TSettingValue Value;
};

const char* const kMasked = "********";

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + Escape(item, ',');
    return text;
}

std::string Shown(const TSettingField& field, const TMyParams& my, const TGeneralParams& general) {
    const TSettingValue value = SettingValue(field, my, general);
    switch (field.Show) {
    case TSettingShow::Bool:
        return std::get<bool>(value) ? "true" : "false";
    case TSettingShow::Number:
        return std::to_string(std::get<std::int64_t>(value));
    case TSettingShow::Text:
        return Escape(std::get<std::string>(value));
    case TSettingShow::Secret:
        // A secret is never printed: it shows as empty when unset and as the fixed mask otherwise,
        // so its length does not show.
        return std::get<std::string>(value).empty() ? "" : kMasked;
    case TSettingShow::List:
        break;
    }
    // Only List reaches this point, since every other case returns inside the switch.
    return Joined(std::get<std::vector<std::string>>(value));
}

const TSettingField& FindField(const std::string& name) {
    if (const TSettingField* field = FindSettingField(name))
        return *field;
    throw UsageError("unknown setting " + name);
}

// The window program that autostart runs: beside quorvel-cli when installed,
// in the build tree's app folder otherwise.
std::string WindowExecutable() {
    std::string self(PATH_MAX, '\0');
    // readlink does not end the buffer with a zero, so the returned length trims it; a result of 0
    // or -1 falls through to the error.
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length > 0) {
        self.resize(static_cast<std::size_t>(length));
        // The folder is everything before the last slash, e.g. /usr/bin/quorvel-cli gives
        // /usr/bin; the first candidate that exists and is executable is used.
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
    std::vector<const TSettingField*> shown;
    for (const std::string& arg : parsed.Positional) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const TSettingField& field = FindField(name);
        if (eq == std::string::npos) {
            // A secret named without a value is a change, not a display: its value is read later
            // at a hidden prompt.
            if (field.Show == TSettingShow::Secret)
                changes.push_back({&field, std::string()});
            else
                shown.push_back(&field);
            continue;
        }
        const std::string value = arg.substr(eq + 1);
        // Changeable is tested before the kind, so a field that cannot be changed gets this
        // message whatever its kind.
        if (!field.Changeable)
            throw UsageError(name + " cannot be changed here");
        switch (field.Show) {
        case TSettingShow::Secret:
            throw UsageError(name + " is never taken from the command line; run \"settings " + name +
                             "\" and type it, or give it on stdin");
        case TSettingShow::Bool:
            changes.push_back({&field, ParseBool(value, name)});
            break;
        case TSettingShow::Number:
            // ParseNumber enforces the field's own Min and Max, still before login.
            changes.push_back({&field, std::int64_t{ParseNumber(value, field.Min, field.Max, name)}});
            break;
        case TSettingShow::Text:
            changes.push_back({&field, FromArg(Unescape(value))});
            break;
        case TSettingShow::List:
            break; // never changeable
        }
    }
    // With no arguments, every field is shown in SettingFields order and nothing changes.
    if (parsed.Positional.empty())
        for (const TSettingField& field : SettingFields())
            shown.push_back(&field);

    LogIn();
    TMyParams& my = *Session->MyParams;
    // Secrets are asked for only after LogIn, since the password prompt names the logged-in
    // account; a failed read throws before any change is applied.
    for (Change& change : changes) {
        if (change.Target->Show != TSettingShow::Secret)
            continue;
        const std::string prompt =
            change.Target->Name == "Password" ? Cp("Новый пароль для ") + my.Login + ": " : Cp("Пароль прокси: ");
        std::string typed;
        if (!ReadSecretLine(prompt, typed))
            throw Exception(Cp("Пароль не введен"));
        change.Value = std::move(typed);
    }

    int status = 0;
    // The old flag is kept so that afterwards it can tell whether the changes toggled autostart.
    const bool autoRunBefore = my.AutoRun;
    for (const Change& change : changes) {
        // Changes apply in command-line order, so a name given twice ends with its last value.
        SetSetting(*change.Target, my, *General, change.Value);
        Unsaved |= kSettingsFile;
        // A general setting is also stored in GeneralChanges as a lambda holding the field pointer
        // and a copy of the value, so the same change can be applied again to another
        // TGeneralParams.
        if (change.Target->File() == TSettingFile::General)
            GeneralChanges.push_back([this, target = change.Target, value = change.Value](TGeneralParams& general) {
                SetSetting(*target, *Session->MyParams, general, value);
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
            // An autostart failure is shown through Host as an error and sets status 1, while the
            // applied changes stay marked unsaved.
            Host.Show(my.AutoRun ? AutoRunAddFailureText(e.what()) : AutoRunDeleteFailureText(e.what()), "", miError);
            status = 1;
        }
    }

    // Fields are printed after the changes are applied, so naming a field both with and without a
    // value shows its new value.
    for (const TSettingField* field : shown)
        PrintOut(std::string(field->Name) + "=" + Shown(*field, my, *General) + "\n");
    return status;
}
