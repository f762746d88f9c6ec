#pragma once

// Where the window tests keep their profiles: a temporary home, and demo users in it.

#include "core/settings/params.h"
#include "core/storage/paths.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <string>

// Points the data and config folders into home, so tests never touch real profiles.
inline void UseTestHome(const QTemporaryDir& home) {
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
}

// Writes login's profile (signing in without asking) and makes it the only and
// last user. False when the user folder cannot be made.
inline bool MakeDemoProfile(const std::string& login, const std::string& password = "") {
    if (!MakeFolders(UserFolder(login)))
        return false;
    TMyParams params(login);
    params.Login = login;
    params.Password = password;
    params.Save();
    TGeneralParams general;
    general.Users = {login};
    general.LastUser = login;
    general.Save();
    return true;
}
