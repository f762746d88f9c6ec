#include "core/storage/paths.h"

#include "core/error.h"
#include "core/text/cp1251.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    // The XDG rules say a relative value is to be ignored.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return HomeFolder() + fallback;
}

} // namespace

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string ProgramFolder() {
    const std::string folder = XdgFolder("XDG_DATA_HOME", "/.local/share") + "/quorvel";
    MakeFolders(folder);
    return folder;
}

std::string ConfigFolder() {
    return ConfigHome() + "/quorvel";
}

namespace {

// A folder of this user's own that nobody else can enter: a real folder (stat
// follows a symlink only where asked), owned by the user, no access for others.
bool IsPrivateFolder(const std::string& path, bool followLink) {
    struct stat st {};
    const int result = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return result == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Longest socket path: sun_path holds 108 bytes with its closing zero, and the
// socket's own name ("/Quorvel-" and the user id) comes behind the folder.
constexpr std::size_t kSocketFolderMax = 107 - 20;

} // namespace

std::string RuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && std::strlen(runtime) <= kSocketFolderMax && IsPrivateFolder(runtime, true))
        return runtime;

    // Inside the user's own program folder, where nobody else can make the name
    // first (never a shared name in /tmp). That folder may be a symlink to
    // wherever the user keeps it: its target is what must be the user's.
    const std::string program = ProgramFolder();
    struct stat st {};
    const std::string folder = program + "/run";
    const std::string shown = Utf8ToCp1251(folder);
    if (::stat(program.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        throw Exception(Cp("Папка ") + Utf8ToCp1251(program) +
                        Cp(" доступна для записи другим пользователям. Закройте её: chmod 700 ") +
                        Utf8ToCp1251(program));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception(Cp("Не удается создать папку ") + shown);
    // Ours (nobody else could make it here); only its mode may have been changed.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder, false))
        throw Exception(Cp("Папка ") + shown + Cp(" не является вашей папкой. Удалите её: rm -r ") + shown);
    if (folder.size() <= kSocketFolderMax)
        return folder;

    // A path too long for a socket: a folder of a random name in /tmp, which
    // nobody can take beforehand. A later start finds the socket through the
    // address window.lock keeps.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' && std::strlen(tmp) < 60 ? tmp : "/tmp") + "/quorvel-" +
                          std::to_string(::geteuid()) + "-XXXXXX";
    if (!::mkdtemp(&pattern[0]))
        throw Exception(Cp("Не удается создать папку ") + Utf8ToCp1251(pattern));
    return pattern;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsProgramFileName(const std::string& name) {
    static const std::string TempMark = ".quorvel-tmp.";
    for (const std::string own : {ProgramConfigName, ProgramLockName, WindowLockName, WordListName}) {
        if (name == own)
            return true;
        const std::string temp = "." + own + TempMark;
        if (name.compare(0, temp.size(), temp) == 0)
            return true;
    }
    return false;
}

bool IsUsableLogin(const std::string& login) {
    if (login.empty() || Cp1251ToUtf8(login).size() > NAME_MAX)
        return false;
    // A user's folder may not take the place of the program's own files.
    if (IsProgramFileName(login))
        return false;
    if (login.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : login) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '/' || c == ':')
            return false;
    }
    return true;
}

std::string UserFolder(const std::string& login) {
    return ProgramFolder() + "/" + Cp1251ToUtf8(login);
}
