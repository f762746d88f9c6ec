#pragma once

#include <string>
#include <string_view>

// Paths are kept as the file system's own bytes: UTF-8 here, and a Linux path may
// hold any character. A path that another program stored in windows-1251 is not
// valid UTF-8; it is read as windows-1251 wherever it is shown, and its bytes are
// kept until the user changes it.

bool IsValidUtf8(std::string_view bytes);

// A path's bytes as UTF-8 text for the window.
std::string PathToUtf8(std::string_view bytes);
// What the user typed or chose (UTF-8) as the path's bytes.
std::string Utf8ToPath(std::string_view utf8);

// A path's bytes as windows-1251 text, for the program's messages; a character
// with no windows-1251 form shows as "?".
std::string PathToText(std::string_view bytes);
