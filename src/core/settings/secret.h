#pragma once

#include <string>

// Protection of the proxy password in zenk.cfg: libsodium's secretbox with a
// per-user key in ConfigFolder()/secret.key, created on first use (mode 0600).
// Stored form: "qvp1:" + Base64(nonce + ciphertext).

// The empty password stays empty. Raises Exception when the key file cannot be
// made or read, or has the wrong size (it is never overwritten).
std::string ProtectSecret(const std::string& plain);

// A text without the prefix, or one that does not open with this user's key
// (another key, damage, no key at all), is returned unchanged.
std::string UnprotectSecret(const std::string& stored);
