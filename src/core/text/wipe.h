#pragma once

#include <string>

// Secrets (passwords, the requests that carry them) are wiped from memory when
// they are dropped, so a later look at freed memory or swap finds less. Only
// the string's current buffer is wiped: a buffer the string grew out of is freed
// by the standard library as it is.

// Zeroes the whole buffer of text, up to its capacity, and empties it.
void Wipe(std::string& text);

// Wipes a string when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text)
        : Text(text) {}
    ~WipeOnExit() { Wipe(Text); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& Text;
};

// Makes the process not dumpable, as password managers do: no core file holds
// the passwords, and another process of the same user cannot ptrace it or read
// its memory. Called first thing by both programs.
void KeepSecretsOutOfDumps();
