#include "core/net/socket.h"

#include "core/error.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

// The system's text is ASCII in the C locale; converting keeps it windows-1251 in any other.
ESocketError::ESocketError(int code)
    : Exception(Utf8ToCp1251(std::system_category().message(code)))
    , Code(code) {}

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowSystemError(int code) {
    throw ESocketError(code);
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd for timeoutMs at most; false on timeout.
bool WaitFor(int fd, short events, int timeoutMs) {
    return WaitForEvents(fd, events, Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
}

// How often a connect looks whether Shutdown was called meanwhile.
constexpr int CutCheckMs = 50;

// One non-blocking connect attempt; returns the descriptor or -1 with the error in
// errorCode. Gives up with ECANCELED once cut is set. Runs whileConnecting (then
// empties it) once the attempt is under way.
int TryConnect(const addrinfo* address, Clock::time_point deadline, const std::atomic<bool>& cut, int& errorCode,
               std::function<void()>& whileConnecting) {
    const int fd =
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
        errorCode = errno;
        return -1;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EINTR) {
        errorCode = errno;
        ::close(fd);
        return -1;
    }
    if (whileConnecting) {
        whileConnecting();
        whileConnecting = nullptr;
    }
    for (;;) {
        if (cut) {
            errorCode = ECANCELED;
            ::close(fd);
            return -1;
        }
        const int left = MsLeft(deadline);
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, std::min(left, CutCheckMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && left > CutCheckMs)
            continue;
        if (ready <= 0) {
            errorCode = ready == 0 ? ETIMEDOUT : errno;
            ::close(fd);
            return -1;
        }
        break;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno;
    if (soError != 0) {
        errorCode = soError;
        ::close(fd);
        return -1;
    }
    return fd;
}

// One send or recv on the non-blocking socket, waiting for it to be ready until
// timeoutMs has passed; 0 when the time ran out.
template <typename Io> std::size_t Transfer(int fd, short events, int timeoutMs, Io io) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const ssize_t done = io();
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            ThrowSystemError(errno);
        if (!WaitFor(fd, events, MsLeft(deadline)))
            return 0;
    }
}

} // namespace

bool WaitForEvents(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, MsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            ThrowSystemError(errno);
    }
}

void TClientSocket::Connect(const std::string& host, int port, int timeoutMs,
                            const std::function<void()>& whileConnecting) {
    Close();
    if (port <= 0 || port > 65535)
        ThrowSystemError(EINVAL);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        const int code = errno;
        if (lookup == EAI_SYSTEM)
            ThrowSystemError(code);
        throw ESocketError(0, Utf8ToCp1251(::gai_strerror(lookup)));
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int errorCode = EHOSTUNREACH;
    int fd = -1;
    std::function<void()> pending = whileConnecting;
    for (const addrinfo* address = found; address && fd < 0 && !Cut; address = address->ai_next)
        fd = TryConnect(address, deadline, Cut, errorCode, pending);
    if (Cut)
        errorCode = ECANCELED;
    ::freeaddrinfo(found);
    {
        const std::lock_guard<std::mutex> guard(FdLock);
        Fd = fd;
        // Shutdown came while the connection was being made.
        if (Cut && Fd >= 0)
            ::shutdown(Fd, SHUT_RDWR);
    }
    if (Fd < 0)
        ThrowSystemError(errorCode);
    // Every write is a whole message (the request, a TLS flight): waiting to merge it
    // with the next one only delays the peer.
    const int on = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::size_t TClientSocket::Write(const void* data, std::size_t size, int timeoutMs) {
    if (Fd < 0)
        ThrowSystemError(ENOTCONN);
    if (size == 0)
        return 0;
    return Transfer(Fd, POLLOUT, timeoutMs, [&] { return ::send(Fd, data, size, MSG_NOSIGNAL); });
}

bool TClientSocket::WaitForData(int timeoutMs) {
    if (Fd < 0)
        ThrowSystemError(ENOTCONN);
    return WaitFor(Fd, POLLIN, timeoutMs);
}

std::size_t TClientSocket::Read(void* buffer, std::size_t size, int timeoutMs) {
    if (Fd < 0)
        ThrowSystemError(ENOTCONN);
    if (size == 0)
        return 0;
    return Transfer(Fd, POLLIN, timeoutMs, [&] { return ::recv(Fd, buffer, size, 0); });
}

void TClientSocket::Close() {
    const std::lock_guard<std::mutex> guard(FdLock);
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

void TClientSocket::Shutdown() {
    const std::lock_guard<std::mutex> guard(FdLock);
    Cut = true;
    if (Fd >= 0)
        ::shutdown(Fd, SHUT_RDWR);
}
