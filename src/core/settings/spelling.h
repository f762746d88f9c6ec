#pragma once

#include <string>
#include <vector>

// Spell checking's switch and the personal word list. The switch is the line
// "spellcheck=" of quorvel.conf, so user.cfg and zenk.cfg keep their bytes.

// On unless quorvel.conf says "spellcheck=0" (or off, no, false).
bool SpellCheckOn();
// Rewrites quorvel.conf's "spellcheck=" line (1 or 0), keeping the other lines.
// Raises "Ошибка записи файла" + the path.
void SetSpellCheckOn(bool on);

// ProgramFolder()/words.txt: UTF-8, one word per line.
std::string WordListPath();
// The words of the file in their order, without blanks around them, empty lines
// or repeats; empty when there is no file.
std::vector<std::string> LoadWordList(const std::string& path);
// Writes the words one per line (0600) through a temporary file and a rename.
// Raises "Ошибка записи файла" + the path.
void SaveWordList(const std::string& path, const std::vector<std::string>& words);
