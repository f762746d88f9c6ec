#pragma once

#include "tempdir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A real tinyproxy on a free port of 127.0.0.1, in the foreground, with its
// configuration and log in a temporary folder; stopped by the destructor.
// basicAuth is "user password", or empty for a proxy without authorization.
class TinyProxy {
public:
    explicit TinyProxy(const std::string& basicAuth = "") {
        BoundPort = FreePort();
        std::string conf = "Port " + std::to_string(BoundPort) +
                           "\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 60\n"
                           "MaxClients 20\n"
                           "Allow 127.0.0.1\n"
                           "LogLevel Info\n"
                           "LogFile \"" +
                           Dir.File("tinyproxy.log") +
                           "\"\n"
                           "DefaultErrorFile \"/usr/share/tinyproxy/default.html\"\n";
        if (!basicAuth.empty())
            conf += "BasicAuth " + basicAuth + "\n";
        WriteAll(Dir.File("tinyproxy.conf"), conf);

        const std::string config = Dir.File("tinyproxy.conf");
        const std::string log = Dir.File("stderr.log");
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("fork failed");
        if (Pid == 0) {
            std::FILE* out = std::freopen(log.c_str(), "w", stderr);
            (void)out;
            ::execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        WaitUntilListening();
    }

    ~TinyProxy() { Stop(); }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int Port() const { return BoundPort; }
    std::string Log() const { return ReadAll(Dir.File("tinyproxy.log")); }

private:
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    static bool Accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    void WaitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                throw std::runtime_error("tinyproxy ended at start: " + ReadAll(Dir.File("stderr.log")) + Log());
            }
            if (Accepts(BoundPort))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        throw std::runtime_error("tinyproxy does not listen: " + Log());
    }

    void Stop() {
        if (Pid <= 0)
            return;
        ::kill(Pid, SIGTERM);
        int status;
        while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
        }
        Pid = -1;
    }

    TempDir Dir;
    int BoundPort = 0;
    pid_t Pid = -1;
};
