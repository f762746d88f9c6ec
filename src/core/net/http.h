#pragma once

#include "core/net/connection.h"
#include "core/workers/activitybar.h"
#include "core/workers/thread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class TClientSocket;
class TRequest;
class TTlsStream;
struct ifaddrs;

// Base of every worker that talks to the service: one blocking Exchange per built
// request, with hooks that show the activity on the main thread.
class THTTPRequest : public TThread {
public:
    // What came of a command that changes the service ("dopost", "kmailsend").
    enum class TOutcome {
        Accepted, // the service said OK
        Refused,  // it said an error, or the request never went out whole
        Unknown   // the request went out whole, but no verdict came back
    };

    // The connection settings are taken as they are now; the job never reads the
    // settings objects.
    THTTPRequest(Host& host, TConnectionSettings connection);
    // Frees a reply still held.
    ~THTTPRequest() override;

    // From any thread: cuts the exchange under way short (its socket is shut down)
    // and makes it, and every later Exchange of this job, fail with "Соединение
    // прервано", so the job ends as failed without applying a reply. An exchange
    // whose request was fully written is not cut: the service may have acted on
    // it, so its reply is still read, without the pauses, for at most
    // AbortGraceMs from the first abort; after that it fails with "Истекло время
    // ожидания" (RequestWritten tells the job the outcome is unknown).
    void Abort();
    bool Aborted() const { return FAborted; }
    // Abort for every request that exists now: the program is ending.
    static void AbortAll();
    // How long an aborted exchange still waits for the reply to a request it has
    // written: well inside the 4 seconds the end of a session takes at most, so the
    // job can still record the outcome and the program end in time.
    static inline std::atomic<int> AbortGraceMs{2000};

    // True once the request of the last Exchange was written whole: from then on
    // a failure leaves unknown whether the service acted on it. False while none
    // was, and when the exchange failed before (nothing reached the service).
    bool RequestWritten() const { return Written; }

    // Sends the request's bytes over a fresh connection (to the proxy when UseProxy is
    // on, else to the service) and reads the reply into Buffer. For an https service
    // the bytes travel inside verified TLS, through a CONNECT tunnel when the proxy
    // is used; nothing is sent before the certificate has passed. Runs StartWork,
    // ShowProgress and FinishWork on the main thread; FinishWork also on failure.
    // Raises "Не удается установить соединение.\r\n...", "Не удается отправить запрос",
    // "Истекло время ожидания", "Ответ сервера слишком велик", the TLS layer's text,
    // the proxy's refusal or the socket's own error text.
    // The reply ends when the server closes or a read waits TimeoutMs in vain, and as
    // soon as a Content-Length body or the last chunk of a chunked body is in; chunk
    // framing is removed (status line and headers stay as received) unless it is
    // broken, when the body stays as received. The whole
    // exchange, from connecting on, fails with "Истекло время ожидания" once
    // DeadlineMs has passed, however the server trickles its bytes.
    void Exchange(TRequest& request);

    // The reply held in Buffer (status line and headers included), empty when none.
    std::string_view Reply() const;
    // Frees Buffer and sets it to null.
    void ReleaseBuffer();

    std::int32_t ProgressFrom = 0; // percent shown now
    std::int32_t ProgressTo = 0;   // percent to move towards; 0 means no movement
    std::int32_t ProgressTime = 0; // milliseconds for that move
    // The reply followed by one zero byte, from malloc; null while none is held.
    // Free it with free() or ReleaseBuffer() and set it back to null.
    char* Buffer = nullptr;
    // Bytes of the reply in Buffer, the zero byte not counted.
    std::size_t BufferSize = 0;
    // The window's activity bar, driven on the main thread; optional, set before Resume.
    TActivityBar* ActivityBar = nullptr;

    // Limit of every wait: connecting, sending, the first byte and each read.
    int TimeoutMs = 60000;
    // Limit of the whole exchange from the start of connecting, so a server sending a
    // byte now and then cannot hold the worker (and logout or closing) for good.
    int DeadlineMs = 300000;
    // Largest reply taken, headers included; a larger one ends the exchange and is freed.
    std::size_t MaxReplySize = 128u * 1024 * 1024;

    // Where this job's exchanges go.
    const TConnectionSettings Connection;

protected:
    // Exchange for a command that changes the service, with its verdict; failure
    // holds the text to show unless the command was accepted.
    TOutcome ExchangeCommand(TRequest& request, std::string& failure);

    // Each job shows its exchanges the same way: the bar appears, follows the
    // progress triple and goes. Without a bar the hooks do nothing.
    virtual void StartWork();
    virtual void ShowProgress();
    virtual void FinishWork();

private:
    void SetProgress(std::int32_t from, std::int32_t to, std::int32_t time);
    void Pause() const;
    class Channel;
    void OpenTunnel(TClientSocket& socket);
    void ReadReply(Channel& channel);
    // TimeoutMs, cut to what is left before Deadline; raises the timeout once it has passed.
    int NextWait() const;
    bool DeadlinePassed() const;

    // Raises "Соединение прервано" once Abort was called.
    void CheckAborted() const;

    // Waits for the reply in short steps, so that an abort's shorter deadline
    // takes effect in a wait already under way; false after TimeoutMs without data.
    bool WaitForReply(Channel& channel);
    // The deadline of the exchange under way: Deadline, or the abort's grace once
    // an abort came after the request was written.
    std::chrono::steady_clock::time_point EffectiveDeadline() const;

    std::chrono::steady_clock::time_point Deadline; // of the exchange under way
    std::atomic<bool> FAborted{false};
    std::atomic<bool> Written{false};
    // The abort shut the socket (it came before the request was written whole).
    std::atomic<bool> Cut{false};
    // Set by the first abort after the write; read by the worker.
    std::atomic<std::chrono::steady_clock::rep> GraceEnd{0};
    std::mutex SocketLock;            // Current, against Abort from another thread
    TClientSocket* Current = nullptr; // the connection of the exchange under way
};

// True when the computer has a network address other than loopback.
bool IsOnline();
// The decision of IsOnline over an interface list: an interface that is up, not a
// loopback interface, with an IPv4 or IPv6 address outside the loopback range.
bool HasNonLoopbackAddress(const ifaddrs* interfaces);
