#pragma once

#include <string>
#include <utility>
#include <vector>

// Passwords in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret. The files keep an empty password field for what is held
// there; whenever the service is absent or fails, the files keep the password as
// before.

// One keyring item: what finds it and what a person sees in the keyring's window.
// Texts are UTF-8.
struct TKeyringItem {
    std::string Label;
    std::vector<std::pair<std::string, std::string>> Attributes;
};

enum class TKeyringStatus {
    Done,        // stored, found or deleted
    Missing,     // no such item (lookup)
    Unavailable, // switched off, no service, locked and not unlocked, or an error
};

// Off when QUORVEL_KEYRING is "off", "no", "0" or "false", or, with the variable
// unset, when ConfigFolder()/quorvel.conf has the line "keyring=off".
bool KeyringEnabled();

// Enabled, and a Secret Service owns (or can be started for) its name on the
// session bus and answers. Decided within seconds: no bus, or a bus without the
// service, is known at once, before anything can wait for a reply that never comes.
bool KeyringReachable();

// password and the found one are windows-1251 like every core text.
TKeyringStatus KeyringStore(const TKeyringItem& item, const std::string& password);
TKeyringStatus KeyringLookup(const TKeyringItem& item, std::string& password);
// Done when no such item is left (also when there was none).
TKeyringStatus KeyringDelete(const TKeyringItem& item);

// The journal password of the profile in profileFolder (the folder of user.cfg);
// login (windows-1251) and the service host name it for a person.
TKeyringItem JournalPasswordItem(const std::string& login, const std::string& profileFolder);
// The proxy password of user (windows-1251) at host:port.
TKeyringItem ProxyPasswordItem(const std::string& user, const std::string& host, int port);
