#pragma once

#include "authority.h"
#include "tempdir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A real stunnel4 TLS terminator on a free port of address, forwarding each
// connection, once its handshake is done, to backendPort of 127.0.0.1; stopped by
// the destructor.
class Stunnel {
public:
    Stunnel(const TestAuthority::Server& server, int backendPort, const std::string& address = "127.0.0.1")
        : Address(address) {
        for (int attempt = 0; attempt < 5 && Pid <= 0; ++attempt)
            Start(server, backendPort);
        if (Pid <= 0)
            throw std::runtime_error("stunnel does not listen: " + Log());
    }
    ~Stunnel() { Stop(); }
    Stunnel(const Stunnel&) = delete;
    Stunnel& operator=(const Stunnel&) = delete;

    int Port() const { return BoundPort; }
    std::string HostPort() const { return Address + ":" + std::to_string(BoundPort); }
    std::string Log() const { return ReadAll(Dir.File("stunnel.log")); }

private:
    void Start(const TestAuthority::Server& server, int backendPort) {
        BoundPort = FreePort(Address);
        WriteAll(Dir.File("stunnel.conf"), "foreground = yes\npid =\noutput = " + Dir.File("stunnel.log") +
                                               "\ndebug = 5\n[service]\naccept = " + Address + ":" +
                                               std::to_string(BoundPort) +
                                               "\nconnect = 127.0.0.1:" + std::to_string(backendPort) +
                                               "\ncert = " + server.Cert + "\nkey = " + server.Key + "\n");
        const std::string config = Dir.File("stunnel.conf");
        const std::string err = Dir.File("stderr.log");
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("fork failed");
        if (Pid == 0) {
            std::FILE* out = std::freopen(err.c_str(), "w", stderr);
            (void)out;
            ::execl("/usr/bin/stunnel4", "stunnel4", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1; // maybe the port was taken meanwhile: the caller tries another
                return;
            }
            if (Accepts())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
    }

    static int FreePort(const std::string& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        socklen_t length = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(a.sin_port);
    }

    // A bare TCP connect: stunnel logs it and forwards nothing, since no handshake follows.
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(BoundPort));
        ::inet_pton(AF_INET, Address.c_str(), &a.sin_addr);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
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
    std::string Address;
    int BoundPort = 0;
    pid_t Pid = -1;
};
