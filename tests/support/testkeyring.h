#pragma once

// A Secret Service of the test's own: a private dbus-daemon on a socket in a
// temporary folder and gnome-keyring-daemon on it with a fresh login keyring,
// unlocked. HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of the daemons point into
// that folder, so no real keyring is ever touched. While the object lives, the
// test process (and every program it starts) talks to this bus, with the keyring
// switched on.

#include "support/daemon.h"
#include "support/tempdir.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QUORVEL_SOURCE_DIR
#error "the tests that use a private keyring need QUORVEL_SOURCE_DIR"
#endif

// Full path of a program found in PATH; empty when it is not installed.
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Sets an environment variable for the object's lifetime, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : Name(name) {
        if (const char* old = std::getenv(name))
            Old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (Old)
            ::setenv(Name, Old->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* Name;
    std::optional<std::string> Old;
};

class TestKeyring {
public:
    // Both daemons are installed (dbus, gnome-keyring).
    static bool Installed() {
        return !FindProgram("dbus-daemon").empty() && !FindProgram("gnome-keyring-daemon").empty();
    }

    // withService false: the bus alone, with nobody owning the keyring's name.
    explicit TestKeyring(bool withService = true)
        : Dir("quorvel-keyring-") {
        try {
            Start(withService);
        } catch (...) {
            StopDaemon(Keyring);
            StopDaemon(Bus);
            throw;
        }
    }
    ~TestKeyring() {
        // libsecret keeps its connection to the service; the next bus needs a new one.
        secret_service_disconnect();
        StopDaemon(Keyring);
        StopDaemon(Bus);
    }
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    // Stops the keyring daemon; the bus stays.
    void StopService() {
        secret_service_disconnect();
        StopDaemon(Keyring);
    }
    // Starts it (again, on the keyring files it left), unlocked.
    void StartService() {
        Keyring = Spawn({FindProgram("gnome-keyring-daemon"), "--foreground", "--components=secrets", "--unlock"},
                        {"HOME=" + Dir.Path, "XDG_DATA_HOME=" + Dir.File("data"), "XDG_RUNTIME_DIR=" + Dir.File("run"),
                         "DBUS_SESSION_BUS_ADDRESS=" + Address, "PATH=/usr/bin:/bin"},
                        "keyring-password");
        WaitFor([&] { return Owned(); });
    }

    // The items of the private keyring that have attribute name=value (UTF-8).
    int CountItems(const std::string& name, const std::string& value) const {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
        GList* found = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
        g_hash_table_unref(attributes);
        const int count = static_cast<int>(g_list_length(found));
        g_list_free_full(found, g_object_unref);
        return count;
    }

    TempDir Dir;
    std::string Address;

private:
    void Start(bool withService) {
        const std::string run = Dir.File("run");
        ::mkdir(run.c_str(), 0700);
        const std::string socket = Dir.File("bus");
        Address = "unix:path=" + socket;
        Bus = Spawn({FindProgram("dbus-daemon"), "--config-file=" QUORVEL_SOURCE_DIR "/tests/support/privatebus.conf",
                     "--nofork", "--address=" + Address},
                    {}, "");
        WaitFor([&] {
            struct stat st {};
            return ::stat(socket.c_str(), &st) == 0;
        });
        BusVariable.emplace("DBUS_SESSION_BUS_ADDRESS", Address);
        SwitchOn.emplace("QUORVEL_KEYRING", "on");
        if (withService)
            StartService();
    }

    template <class Condition> static void WaitFor(Condition ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("a keyring daemon did not come up");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Whether the keyring's name has an owner on the private bus.
    bool Owned() const {
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            Address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus)
            return false;
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return owned;
    }

    // Runs argv with env added to the test's own, input on its stdin, its
    // stdout and stderr in the folder.
    pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& input) {
        if (argv[0].empty())
            throw std::runtime_error("a keyring daemon is not installed");
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // The child's environment is made before fork: the test has threads.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& own : env)
                replaced = replaced || own.compare(0, name.size(), name) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        std::vector<char*> environment;
        for (std::string& e : env)
            environment.push_back(e.data());
        environment.push_back(nullptr);
        int in[2];
        if (::pipe(in) != 0)
            throw std::runtime_error("pipe failed");
        const std::string log = Dir.File(argv[0].substr(argv[0].rfind('/') + 1) + ".log");
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            std::FILE* out = std::freopen(log.c_str(), "w", stderr);
            (void)out;
            ::dup2(2, 1);
            ::execve(args[0], args.data(), environment.data());
            ::_exit(127);
        }
        ::close(in[0]);
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
            throw std::runtime_error("cannot hand the keyring its password");
        ::close(in[1]);
        return pid;
    }

    pid_t Bus = -1;
    pid_t Keyring = -1;
    std::optional<ScopedEnv> BusVariable;
    std::optional<ScopedEnv> SwitchOn;
};
