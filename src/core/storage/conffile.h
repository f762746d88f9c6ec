#pragma once

#include <string>

// quorvel.conf and files like it: "key=value" lines, blanks around both ignored,
// "#" starts a comment line.

// ConfigFolder()/quorvel.conf.
std::string ProgramConfPath();

// The value of the first "key=" line with a value; empty when there is none (or
// no file).
std::string ConfigValue(const std::string& path, const std::string& key);

// Sets key to value: the first "key=" line is replaced, other "key=" lines are
// dropped, every other line stays as it was; a missing file is made (0600).
// Written through a temporary file and a rename. Raises "Ошибка записи файла" + path.
void SetConfigValue(const std::string& path, const std::string& key, const std::string& value);
