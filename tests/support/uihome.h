#pragma once

// Where the window tests keep their profiles: a temporary home, and the one
// writer of test profiles in it.

#include "core/settings/params.h"
#include "core/storage/paths.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>

// Points the data and config folders into home, so tests never touch real profiles.
inline void UseTestHome(const QTemporaryDir& home) {
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
}

// A test user's settings beyond the login. The defaults sign in without asking
// and make the user the one logged in at start-up.
struct TestProfile {
    std::string Password;
    bool NoLogin = true;
    bool LastUser = true; // zenk.cfg's LastUser names the user
    bool ShowTips = true;
    // Any further settings, applied before the save.
    std::function<void(TMyParams&)> Adjust{};
};

// Writes login's folder and user.cfg as the settings dialog would have left them
// and lists login (once) in zenk.cfg's Users. False when the folder cannot be made.
inline bool WriteProfile(const std::string& login, const TestProfile& profile = {}) {
    if (!MakeFolders(UserFolder(login)))
        return false;
    TMyParams params(login);
    params.Login = login;
    params.Password = profile.Password;
    params.NoLogin = profile.NoLogin;
    params.ShowTips = profile.ShowTips;
    if (profile.Adjust)
        profile.Adjust(params);
    params.Save();
    TGeneralParams general;
    if (std::find(general.Users.begin(), general.Users.end(), login) == general.Users.end())
        general.Users.push_back(login);
    if (profile.LastUser)
        general.LastUser = login;
    general.Save();
    return true;
}

// A profile with a password that still signs in without asking.
inline TestProfile WithPassword(const std::string& password) {
    TestProfile profile;
    profile.Password = password;
    return profile;
}
