/*
 * Keeps spell checking's switch as a key in the program's config file and reads and writes the
 * personal word list. SpellCheckOn and SetSpellCheckOn go through ConfigValue and SetConfigValue.
 * The word list is read line by line, trimmed and deduplicated, and written whole through
 * RecordWriter.
 */
#include "core/settings/spelling.h"

#include "core/storage/conffile.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/text/trim.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <unordered_set>

namespace {

const char* const SwitchKey = "spellcheck";

} // namespace

bool SpellCheckOn() {
    // A missing file or key gives an empty value, which counts as on; "OFF" is lowercased and
    // counts as off.
    std::string value = ConfigValue(ProgramConfPath(), SwitchKey);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !(value == "0" || value == "off" || value == "no" || value == "false");
}

void SetSpellCheckOn(bool on) {
    SetConfigValue(ProgramConfPath(), SwitchKey, on ? "1" : "0");
}

std::string WordListPath() {
    return ProgramFolder() + "/" + WordListName;
}

std::vector<std::string> LoadWordList(const std::string& path) {
    std::vector<std::string> words;
    std::unordered_set<std::string> seen;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::string word(Trim(line));
        // Words are trimmed before the duplicate test, so " cat" and "cat" are one; the first
        // occurrence keeps its place.
        if (!word.empty() && seen.insert(word).second)
            words.push_back(std::move(word));
    }
    return words;
}

void SaveWordList(const std::string& path, const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += word + "\n";
    RecordWriter writer(path, WriteErrorText() + Utf8ToCp1251(path));
    writer.Write(text.data(), text.size());
    // The file is replaced only at Commit.
    writer.Commit();
}
