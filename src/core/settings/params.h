#pragma once

#include "core/friends/friendlist.h"
#include "core/settings/keyring.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Settings of one user: user.cfg in the user's folder. The defaults, ranges and
// file order of the fields are in the table of settingfields.h.
class TMyParams {
public:
    // Loads user.cfg of login (defaults when missing or of another magic) and the
    // autorun flag. A damaged file raises "Ошибка чтения файла".
    explicit TMyParams(const std::string& login);
    // Loads an explicit file; used by tests and by tools.
    TMyParams(const std::string& login, const std::string& fileName);
    // Wipes Password.
    ~TMyParams();
    TMyParams(const TMyParams&) = default;
    TMyParams(TMyParams&&) = default;
    TMyParams& operator=(const TMyParams&) = default;
    TMyParams& operator=(TMyParams&&) = default;

    // Writes user.cfg; raises "Ошибка записи файла" + FileName and leaves the old file.
    // With a desktop keyring the password goes there and the file's field stays
    // empty; without one, or when it fails, the field holds it as before.
    void Save() const;

    std::string FileName;
    std::string Login;
    // In the clear in memory only. An empty field of user.cfg is looked up in
    // the keyring at the load.
    std::string Password;
    bool SendImmediately{};
    bool MinimizeToTray{};
    bool AutoRun{}; // from the autostart file, not stored in user.cfg
    std::int32_t TimeDiff{};
    bool ShowTips{};
    bool CheckMessages{};
    bool CheckComments{};
    bool CheckKMail{};
    bool CheckFriends{};
    std::int32_t CheckInterval{};
    bool FlashIcon{};
    TFriendList Friends;
    bool NoLogin{};
    bool KMDeleteFromServer{};
    std::int32_t KMReadInterval{};
    std::string KMHeader;
    std::string KMFooter;
    bool KMAutoAddContact{};

private:
    TMyParams(const std::string& login, const std::string& fileName, bool usable);
    void Load();
    TKeyringItem KeyringItem() const;

    bool UsableLogin = true; // false: the login cannot name a folder of its own
    // A password was loaded or saved: a save with none means the user cleared it,
    // and only then a keyring item is deleted (one that could not be read stays).
    mutable bool HadPassword = false;
};

// Program-wide settings: zenk.cfg in the program's folder; its fields are in the
// table of settingfields.h too.
class TGeneralParams {
public:
    TGeneralParams(); // ProgramFolder() + "/zenk.cfg"
    explicit TGeneralParams(const std::string& fileName);
    // Wipes ProxyPassword.
    ~TGeneralParams();
    TGeneralParams(const TGeneralParams&) = default;
    TGeneralParams(TGeneralParams&&) = default;
    TGeneralParams& operator=(const TGeneralParams&) = default;
    TGeneralParams& operator=(TGeneralParams&&) = default;

    // Writes zenk.cfg (the proxy password in the keyring and the field empty, or,
    // without a keyring, protected); raises "Ошибка записи файла" + FileName.
    // There is no save in the destructor: it could not report a failure, so the
    // owner saves explicitly at exit.
    void Save() const;

    // The one way to change zenk.cfg while other processes (the window,
    // quorvel-cli) may change it too: under an exclusive lock of "zenk.lock"
    // beside it, re-reads the file, applies change, saves, and takes the result
    // as this object's state. An exception from change or from the save leaves
    // the file and this object as they were.
    void Update(const std::function<void(TGeneralParams&)>& change);
    // Takes zenk.cfg's current content (other processes may have changed it).
    void Reload();

    std::string FileName;
    std::int32_t Left{};
    std::int32_t Top{};
    std::int32_t Height{};
    std::int32_t Width{};
    bool UseProxy{};
    std::string ProxyHost;
    std::int32_t ProxyPort{};
    bool ProxyAuth{};
    std::string ProxyUser;
    std::string ProxyPassword; // in the clear in memory only; an empty field is looked up in the keyring
    std::vector<std::string> Users;
    std::string LastUser;
    // Why the stored proxy password could not be opened (key lost or refused);
    // empty when it could. ProxyPassword is empty then, and while it stays empty
    // Save keeps the stored form, so a key put right later still opens it.
    mutable std::string ProxyPasswordLost;

private:
    void Load();

    mutable std::string SealedProxyPassword; // the stored form that did not open
    // The keyring item of the proxy password loaded or saved last (empty
    // attributes when there was none): cleared or moved to another proxy, it goes.
    mutable TKeyringItem HeldProxyItem;
};

// Full path of user.cfg for a login: ProgramFolder()/login/user.cfg.
std::string UserConfigPath(const std::string& login);

// The password scrambler of user.cfg: 10 filler bytes, then (byte ^ mask, mask) pairs.
std::string Scramble(const std::string& password);
// Raises "Ошибка чтения файла" when one unpaired byte is left (a damaged text).
std::string Unscramble(const std::string& stored);
