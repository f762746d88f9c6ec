/*
 * Keeps an autostart desktop entry in the autostart folder under ConfigHome(). WriteAutoRun builds
 * the entry text, takes its Exec value from AutoRunExecLine, and puts the file in place through a
 * temporary file and a rename. ReadAutoRun reads at most about 64 KiB of the entry and passes it
 * to AutoRunEntryEnabled, which looks in the [Desktop Entry] group for keys that switch the entry
 * off. DeleteAutoRun unlinks the entry. Write and delete failures become Exception, carrying
 * either the no-access text or the system's message for errno, and the two failure-text helpers
 * prefix that message for the dialog.
 */
#include "core/settings/autorun.h"

#include "core/error.h"
#include "core/storage/fileio.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string AutoStartFolder() {
    return ConfigHome() + "/autostart";
}

[[noreturn]] void ThrowNoAccess() {
    throw Exception(Cp("нет доступа к реестру"));
}

[[noreturn]] void ThrowSystemError(int error) {
    throw Exception(std::system_category().message(error));
}

} // namespace

std::string AutoRunPath() {
    return AutoStartFolder() + "/Vorlinex.desktop";
}

// Example: the path a"b is first quoted as "a\"b" -minimize. Each backslash is then doubled for
// the string-value layer, giving "a\\"b" -minimize. A reader undoes that layer first and gets the
// quoted form back before splitting the arguments. A % becomes %% so it is not read as a field
// code.
std::string AutoRunExecLine(const std::string& executablePath) {
    // Quoting rule of the Exec key: the argument in double quotes, with '"',
    // '`', '$' and '\' escaped by a backslash; '%' doubled (field codes).
    std::string quoted = "\"";
    for (const char c : executablePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += "\" -minimize";
    // Then the escapes of a string value, which are undone first when read.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Desktop entry booleans are "true"/"false"; GLib also reads "1"/"0".
bool IsTrue(const std::string& value) {
    return value == "true" || value == "1";
}

bool IsFalse(const std::string& value) {
    return value == "false" || value == "0";
}

} // namespace

// Works line by line: each line is trimmed, and blank and comment lines are skipped. A group
// header sets inMainGroup, so keys in any other group are ignored. Keys compare exactly, letter
// case included. Only a switching-off value decides the result: Hidden=false, an unknown value or
// a missing key all leave it true, and the first off key ends the scan.
bool AutoRunEntryEnabled(const std::string& entryText) {
    bool inMainGroup = false;
    std::size_t start = 0;
    // The <= lets the text after the last newline be read, or the whole text when it has no
    // newline. When end reaches size, start becomes size + 1 and the loop stops, so an empty text
    // gives one empty line and the result true.
    while (start <= entryText.size()) {
        std::size_t end = entryText.find('\n', start);
        if (end == std::string::npos)
            end = entryText.size();
        const std::string line = Trimmed(entryText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos)
            continue;
        const std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (key == "Hidden" && IsTrue(value))
            return false;
        if (key == "X-GNOME-Autostart-enabled" && IsFalse(value))
            return false;
    }
    return true;
}

bool ReadAutoRun() {
    try {
        // An entry is a few hundred bytes; a huge file is not ours to read whole.
        constexpr std::size_t limit = 64 * 1024;
        const int fd = ::open(AutoRunPath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        std::string text;
        char buffer[4096];
        bool failed = false;
        // The loop stops once the text holds the limit, so at most one buffer past it is kept, and
        // the cut text is still parsed.
        while (text.size() < limit) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // An interrupted read is retried. Any other read error makes the result false, even
            // when part of the text was read.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = true;
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return !failed && AutoRunEntryEnabled(text);
    } catch (...) {
        return false;
    }
}

void WriteAutoRun(const std::string& executablePath) {
    const std::string folder = AutoStartFolder();
    if (!MakeFolders(folder, 0700))
        ThrowNoAccess();
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Quorvel\n"
                             "Exec=" +
                             AutoRunExecLine(executablePath) +
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    const std::string path = AutoRunPath();
    std::string temp = folder + "/.Vorlinex.desktop.XXXXXX";
    // mkostemp fills in the XXXXXX of temp in place and creates the file with owner-only access,
    // hence the fchmod to 0644. The temporary file is in the same folder, so the rename swaps the
    // entry in one step and a reader sees either the old text or the new one.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowNoAccess();
    // fsync before the rename keeps a crash from leaving a renamed but empty entry. errno is saved
    // after writing and again after close, because close can change it. The error reported is the
    // write's when writing failed, otherwise the close's.
    const bool written = ::fchmod(fd, 0644) == 0 && WriteFully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        ThrowSystemError(written ? closeError : writeError);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        ThrowSystemError(renameError);
    }
}

void DeleteAutoRun() {
    if (::unlink(AutoRunPath().c_str()) == 0)
        return;
    // ThrowNoAccess and ThrowSystemError never return, so no case falls through to the next.
    switch (errno) {
    case ENOENT:
    case ENOTDIR: // no autostart folder, so no entry either
        return;
    case EACCES:
    case EPERM:
    case EROFS:
        ThrowNoAccess();
    default:
        ThrowSystemError(errno);
    }
}

std::string AutoRunAddFailureText(const std::string& why) {
    return Cp("Не удается добавить программу в автозапуск: ") + why;
}

std::string AutoRunDeleteFailureText(const std::string& why) {
    return Cp("Не удается удалить программу из автозапуска: ") + why;
}
