#pragma once

#include <string>
#include <string_view>

// Core texts are windows-1251 byte strings, as the files and the wire carry them.
// These convert at the edges (terminal, window, tests written in UTF-8).

// Characters with no windows-1251 form become "?"; invalid UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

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
