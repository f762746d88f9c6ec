/*
 * Runs the PHP service under php's built-in server for integration tests, and runs its
 * command-line scripts against the same database. The constructor makes a temp folder, finds the
 * php binary, then retries Start until a child accepts connections; the destructor stops it and
 * removes the folder. Start and Run both fork and execve with argument and environment arrays
 * built before fork, and set QUORVEL_DB to DbPath so the server and the scripts share one file.
 * Server output is appended to server.log; a script's stderr goes to run.err and into the
 * exception on failure.
 */
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QUORVEL_SOURCE_DIR
#error "QUORVEL_SOURCE_DIR must name the source folder (target_compile_definitions)"
#endif

extern char** environ;

// Starts `php -S host:port -t <source>/service` on a free port with a fresh database in a temp folder;
// waits until it accepts connections (fail with a clear exception after ~10 s); the destructor kills it
// (SIGTERM, then waitpid) and removes the temp folder.
class PhpService {
public:
    // The host must be a numeric IPv4 or IPv6 address, because Resolve parses it with inet_pton
    // and never looks names up.
    explicit PhpService(const std::string& host = "127.0.0.1")
        : HostName(host) {
        // mkdtemp replaces the XXXXXX in place, so the array must be writable, and Folder is
        // copied from it afterwards.
        char pattern[] = "/tmp/quorvel-php-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("PhpService: cannot create a temp folder: " + std::string(std::strerror(errno)));
        Folder = pattern;
        // A failure after the folder exists removes it before rethrowing, because no destructor
        // runs for a constructor that throws.
        try {
            Php = FindPhp();
            // Another process can take the free port before php binds it; then try another.
            for (int attempt = 0; attempt < 5 && Pid <= 0; ++attempt)
                Start();
            // Pid is still -1 only when every attempt's child exited at once; a child that stays
            // up but never accepts makes Start throw instead.
            if (Pid <= 0)
                throw std::runtime_error("PhpService: php -S did not start on " + HostName + ":\n" + Log());
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(Folder, ignored);
            throw;
        }
    }

    // Stop runs first so the server has ended before its log and database are removed.
    ~PhpService() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    PhpService(const PhpService&) = delete;
    PhpService& operator=(const PhpService&) = delete;

    int Port() const { return PortNumber; }
    std::string Host() const { return HostName; }
    std::string HostPort() const { return HostName + ":" + std::to_string(PortNumber); }
    // The same path goes to the server as QUORVEL_DB and to the scripts as --db.
    std::string DbPath() const { return Folder + "/data/journal.sqlite"; }

    // Runs `php <source>/service/admin.php --db DB args...`, returns its stdout; throws on non-zero exit.
    // Arguments are UTF-8 (admin.php converts them) unless "--raw" is among them.
    std::string Admin(const std::vector<std::string>& args) const {
        // argv[0] must be a full path, because execve does not search PATH; FindPhp resolves it.
        std::vector<std::string> argv{Php, ServiceDir() + "/admin.php", "--db", DbPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(argv);
    }

    // Runs seed.php on this database: users anna, boris and vera (password = login) with demo data.
    void Seed() const { Run({Php, ServiceDir() + "/seed.php", "--db", DbPath()}); }

    // The server's own output so far, for failure messages.
    std::string Log() const { return ReadFile(Folder + "/server.log"); }

private:
    static std::string ServiceDir() { return std::string(QUORVEL_SOURCE_DIR) + "/service"; }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // QUORVEL_PHP if set, else the first executable "php" on PATH.
    static std::string FindPhp() {
        // An empty QUORVEL_PHP counts as unset.
        if (const char* forced = std::getenv("QUORVEL_PHP"); forced && *forced)
            return forced;
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        // The <= bound lets a trailing empty entry be seen. For "/a:" the first pass tries /a/php
        // and sets start to 3; the second pass has start equal to the size and yields an empty
        // folder, which, like any empty entry, means the current directory.
        while (start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            std::string candidate = folders.substr(start, end - start);
            candidate = (candidate.empty() ? "." : candidate) + "/php";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        throw std::runtime_error("PhpService: php is not on PATH (install php8.2-cli and php8.2-sqlite3)");
    }

    struct Address {
        sockaddr_storage Storage{};
        socklen_t Length = 0;
    };

    Address Resolve(int port) const {
        Address address;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address.Storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.Storage);
        if (::inet_pton(AF_INET, HostName.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            address.Length = sizeof(sockaddr_in);
        } else if (::inet_pton(AF_INET6, HostName.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            address.Length = sizeof(sockaddr_in6);
        } else {
            throw std::runtime_error("PhpService: the host must be a numeric address, not " + HostName);
        }
        return address;
    }

    // Binding port 0 lets the kernel pick a free port, read back with getsockname. The socket is
    // closed before php binds, so the port can be taken in between, which is why the constructor
    // retries.
    int FreePort() const {
        Address address = Resolve(0);
        int fd = ::socket(address.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("PhpService: socket: " + std::string(std::strerror(errno)));
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address.Storage), address.Length) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length) == 0)
            port = address.Storage.ss_family == AF_INET
                       ? ntohs(reinterpret_cast<sockaddr_in*>(&address.Storage)->sin_port)
                       : ntohs(reinterpret_cast<sockaddr_in6*>(&address.Storage)->sin6_port);
        ::close(fd);
        if (port <= 0)
            throw std::runtime_error("PhpService: no free port on " + HostName);
        return port;
    }

    bool Accepts(int port) const {
        Address address = Resolve(port);
        int fd = ::socket(address.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address.Storage), address.Length) == 0;
        ::close(fd);
        return ok;
    }

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        // Each pointer aims into the caller's strings, so they must outlive execve and stay
        // unchanged; the trailing nullptr ends the array as execve expects.
        std::vector<char*> pointers;
        for (std::string& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    static std::vector<std::string> Environment(const std::string& db) {
        std::vector<std::string> env;
        // Any inherited QUORVEL_DB is dropped so the child sees only this database's; 11 is the
        // length of "QUORVEL_DB=".
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QUORVEL_DB=", 11) != 0)
                env.emplace_back(*e);
        env.push_back("QUORVEL_DB=" + db);
        return env;
    }

    void Start() {
        int port = FreePort();
        // An IPv6 host is written in brackets for -S, so ::1 on port 8000 becomes [::1]:8000.
        std::string bracketed = HostName.find(':') != std::string::npos ? "[" + HostName + "]" : HostName;
        std::vector<std::string> args{
            Php,  "-d",         "display_errors=stderr",     "-S", bracketed + ":" + std::to_string(port),
            "-t", ServiceDir(), ServiceDir() + "/router.php"};
        std::vector<std::string> env = Environment(DbPath());
        std::vector<char*> argv = Pointers(args);
        std::vector<char*> envp = Pointers(env);
        std::string logPath = Folder + "/server.log";

        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("PhpService: fork: " + std::string(std::strerror(errno)));
        // The child calls only open, dup2, execve and _exit. Stdin comes from /dev/null and stdout
        // and stderr append to server.log; status 127 marks a setup or exec failure.
        if (pid == 0) {
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int null = ::open("/dev/null", O_RDONLY);
            if (log < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }

        // Checks every 50 ms for up to 10 s. A child that has already exited ends this attempt
        // without throwing and leaves Pid unset for the next try.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return; // it ended at once, most likely the port was taken
            if (Accepts(port)) {
                Pid = pid;
                PortNumber = port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // A child that neither exits nor accepts has been killed and reaped before this throw, so
        // no process is left behind.
        throw std::runtime_error("PhpService: php -S did not accept connections on " + bracketed + ":" +
                                 std::to_string(port) + " within 10 s:\n" + Log());
    }

    void Stop() {
        if (Pid <= 0)
            return;
        ::kill(Pid, SIGTERM);
        // waitpid is retried after a signal interrupts it, so the child is reaped before Pid is
        // cleared.
        while (::waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        Pid = -1;
    }

    // Runs a program to its end; stdout is returned, stderr goes into the exception when it fails.
    std::string Run(std::vector<std::string> args) const {
        // run.err is truncated on each call, so it holds only the latest program's stderr.
        std::string errPath = Folder + "/run.err";
        std::vector<char*> argv = Pointers(args);
        std::vector<std::string> env = Environment(DbPath());
        std::vector<char*> envp = Pointers(env);
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the exec'd program, except the copy dup2 puts on
        // its stdout, which does not carry the flag.
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("PhpService: pipe: " + std::string(std::strerror(errno)));
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("PhpService: fork: " + std::string(std::strerror(errno)));
        }
        if (pid == 0) {
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = ::open("/dev/null", O_RDONLY);
            if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // With the parent's write end closed, read returns 0 once the child's stdout is closed.
        std::string output;
        char buffer[4096];
        for (;;) {
            // An interrupted read is retried; any other error ends reading with what was collected
            // so far.
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(out[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A death by signal is reported as status -1. The command text leaves out args[0], the php
        // path, and the child's stderr is appended.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::string command;
            for (size_t i = 1; i < args.size(); ++i)
                command += (i > 1 ? " " : "") + args[i];
            throw std::runtime_error("PhpService: `php " + command + "` failed with status " +
                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " +
                                     ReadFile(errPath));
        }
        return output;
    }

    std::string HostName;
    std::string Folder;
    std::string Php;
    int PortNumber = 0;
    // A value above zero means a running server that Stop must end; -1 means none.
    pid_t Pid = -1;
};
