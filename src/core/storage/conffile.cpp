/*
 * Reads and rewrites "key=value" lines of a plain config file. KeyOf is shared by both directions,
 * so they agree on which lines match: blank lines, "#" comments and lines without "=" never do.
 * ConfigValue returns the first non-empty value of a key. SetConfigValue keeps every other line as
 * it stands, puts the new value on the first matching line, drops later matches and writes the
 * whole text back through RecordWriter.
 */
#include "core/storage/conffile.h"

#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/text/trim.h"

#include <fstream>

namespace {

// The key of a "key=value" line; empty for comments and other lines.
std::string KeyOf(const std::string& line) {
    const std::string trimmed(Trim(line));
    if (trimmed.empty() || trimmed[0] == '#')
        return {};
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos)
        return {};
    return std::string(Trim(trimmed.substr(0, eq)));
}

} // namespace

std::string ProgramConfPath() {
    return ConfigFolder() + "/quorvel.conf";
}

std::string ConfigValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (KeyOf(line) != key)
            continue;
        const std::string trimmed(Trim(line));
        // The find cannot fail here because KeyOf matched; "  spellcheck = off " gives "off".
        const std::string value(Trim(trimmed.substr(trimmed.find('=') + 1)));
        // An empty value is skipped, so a later line of the same key can still give one.
        if (!value.empty())
            return value;
    }
    return {};
}

void SetConfigValue(const std::string& path, const std::string& key, const std::string& value) {
    std::string text;
    bool placed = false;
    {
        // A missing file reads as no lines, so the text becomes just the new line.
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (KeyOf(line) == key) {
                // Later duplicates are dropped, so afterwards the file holds one line for the key.
                if (placed)
                    continue;
                line = key + "=" + value;
                placed = true;
            }
            text += line + "\n";
        }
    }
    if (!placed)
        text += key + "=" + value + "\n";
    // The folder is made first so the first write into a fresh config folder can succeed.
    MakeFolders(FolderOf(path));
    RecordWriter writer(path, WriteErrorText() + Utf8ToCp1251(path));
    writer.Write(text.data(), text.size());
    writer.Commit();
}
