#pragma once

#include <string>
#include <string_view>
#include <vector>

// Core texts are windows-1251 byte strings, as the files and the wire carry them.
// These convert at the edges (terminal, window, tests written in UTF-8).

// Characters with no windows-1251 form become "?"; invalid UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

// The characters of a UTF-8 text that windows-1251 cannot hold (Utf8ToCp1251 would
// make each a "?"), each once, in order; empty when none. A byte that is no
// UTF-8 counts as U+FFFD.
std::vector<char32_t> UnknownCp1251Characters(std::string_view utf8);
// "U+1F600, U+00E9": code points named in ASCII, which any message can carry.
std::string CodePointNames(const std::vector<char32_t>& codes);

// Shorthand for a Russian literal written in UTF-8 in the source.
inline std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

// Windows-1251 byte -> Unicode code point (every byte maps; 0x98 maps to U+0098).
char32_t Cp1251ToUnicode(unsigned char byte);
// Unicode code point -> windows-1251 byte; returns false when there is none.
bool UnicodeToCp1251(char32_t code, unsigned char& byte);

// ASCII and Cyrillic letter case in windows-1251.
unsigned char Cp1251ToLower(unsigned char byte);
std::string Cp1251Lower(std::string_view text);
