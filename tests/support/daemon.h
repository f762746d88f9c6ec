#pragma once

// Starting a helper daemon (a TLS terminator, a proxy) on a free TCP port for a
// test, waiting until it listens, and stopping it.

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
#include <vector>

// A port of the IPv4 address that nothing listens on just now.
inline int FreeTcpPort(const std::string& address) {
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

// Whether a bare TCP connect to address:port succeeds.
inline bool TcpAccepts(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Runs argv (argv[0] a full path) in a child whose stderr goes to stderrPath.
inline pid_t SpawnDaemon(std::vector<std::string> argv, const std::string& stderrPath) {
    // Everything the child needs is made before fork.
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::FILE* out = std::freopen(stderrPath.c_str(), "w", stderr);
        (void)out;
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    return pid;
}

enum class DaemonStart {
    Listening,
    Ended,  // the child is gone (and reaped)
    Silent, // still running but not listening after 10 seconds
};

inline DaemonStart WaitUntilListening(pid_t pid, const std::string& address, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return DaemonStart::Ended;
        if (TcpAccepts(address, port))
            return DaemonStart::Listening;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return DaemonStart::Silent;
}

// Terminates the daemon, if one runs, and reaps it.
inline void StopDaemon(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}
