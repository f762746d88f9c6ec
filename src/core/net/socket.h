#pragma once

#include "core/error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

// A failure of the socket layer: the system's text, and its errno (0 for a failed
// name lookup) for the callers that treat one case apart.
class ESocketError : public Exception {
public:
    explicit ESocketError(int code);
    ESocketError(int code, const std::string& message)
        : Exception(message)
        , Code(code) {}
    int Code;
};

// Waits for events on the descriptor fd until the deadline; false on timeout,
// ESocketError when poll fails. EINTR restarts the wait.
bool WaitForEvents(int fd, short events, std::chrono::steady_clock::time_point deadline);

// A small blocking TCP client. Every wait has a timeout; the descriptor is closed
// by Close or the destructor. Errors raise Exception with the system's own text.
class TClientSocket {
public:
    TClientSocket() = default;
    ~TClientSocket() { Close(); }
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // Resolves host (name, IPv4 or IPv6 address) and connects to the first address
    // that answers within timeoutMs in all. whileConnecting, when given, runs once
    // while the first attempt is on its way to the peer, so that work the caller
    // needs next (a TLS context) costs no time of its own; it must not throw.
    void Connect(const std::string& host, int port, int timeoutMs, const std::function<void()>& whileConnecting = {});
    // Sends what the peer takes within timeoutMs; returns the count sent, 0 on timeout.
    std::size_t Write(const void* data, std::size_t size, int timeoutMs);
    // True when data (or the end of the stream) can be read without waiting longer.
    bool WaitForData(int timeoutMs);
    // Returns the count read; 0 at the end of the stream or after timeoutMs without data.
    std::size_t Read(void* buffer, std::size_t size, int timeoutMs);
    void Close();
    // From any thread: ends both directions of the connection, so that a wait of
    // the thread using the socket returns at once and its reads see the end; a
    // Connect under way or later gives up (ECANCELED) within moments.
    void Shutdown();

    bool IsOpen() const { return Fd >= 0; }
    // The connected descriptor (non-blocking), for a layer on top such as TLS; -1 when closed.
    int Descriptor() const { return Fd; }

private:
    int Fd = -1;
    std::mutex FdLock; // Fd changes and Shutdown; the owning thread reads it freely
    std::atomic<bool> Cut{false};
};
