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

bool ReadAutoRun() {
    try {
        struct stat st {};
        return ::stat(AutoRunPath().c_str(), &st) == 0;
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
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowNoAccess();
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
