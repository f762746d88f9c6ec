#pragma once

#include <string>

// Protection of the proxy password in zenk.cfg: libsodium's secretbox with a
// per-user key in ConfigFolder()/secret.key, created on first use (mode 0600).
// Stored form: "qvp1:" + Base64(nonce + ciphertext).

// The key file must be the user's own, a regular file of 32 bytes, with no
// access for group or others; any other is refused (and never overwritten), with
// a message that names the file and the fix.

// The empty password stays empty. Raises Exception when the key file cannot be
// made or read, or is refused.
std::string ProtectSecret(const std::string& plain);

// A text without the prefix (a password stored in the clear) is returned
// unchanged. One with the prefix that does not open with this user's key
// (another key, damage, no key, a refused key file) gives the empty text, and
// lostWhy, when given, is set to the reason (windows-1251).
std::string UnprotectSecret(const std::string& stored, std::string* lostWhy = nullptr);
