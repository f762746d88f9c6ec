#include "core/net/http.h"

#include "core/error.h"
#include "core/net/base64.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/socket.h"
#include "core/net/tls.h"
#include "core/text/cp1251.h"
#include "core/text/trim.h"
#include "core/text/wipe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t InitialCapacity = 50000;
constexpr std::size_t CapacityStep = 50000;
// A big reply grows by an eighth of what it holds, not by a fixed step: a realloc
// that copies (any allocator but glibc's mremap path) then copies each byte a few
// times, not once per step. What is held stays within an eighth of what arrived.
constexpr std::size_t CapacityShare = 8;
constexpr std::size_t ReadPiece = 512;
// A chunk-size line or trailer this long is no HTTP framing; the reply is then read until the end.
constexpr std::size_t MaxChunkLine = 4096;
constexpr std::size_t MaxTrailer = 65536;
constexpr long long DeadlineMargin = 20; // ms
// Longest single wait for the reply, so an abort's grace ends a wait under way in time.
constexpr int ReplyWaitStep = 100; // ms

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One step through a chunked body.
enum class ChunkStep { Data, End, NeedMore, Broken };

struct Chunk {
    std::size_t DataStart = 0; // where the chunk's data begins
    std::size_t DataSize = 0;  // its announced size; 0 while the size line is incomplete
    std::size_t Next = 0;      // start of the following chunk (Data) or end of the body (End)
};

// Finds the end of the line that starts at pos; npos when it has not all arrived.
std::size_t LineEnd(std::string_view data, std::size_t pos) {
    return data.find('\n', pos);
}

// Whether the start of a size line that has not all arrived can still become one:
// blanks, hex digits, then an extension, blanks or the line's end.
bool CouldBeSizeLine(std::string_view part) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
        part.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < part.size() && HexDigit(part[digits]) >= 0)
        ++digits;
    if (digits == part.size())
        return true;
    const char next = part[digits];
    return digits > 0 && (next == ';' || next == ' ' || next == '\t' || next == '\r');
}

// Reads the chunk that starts at pos.
ChunkStep ParseChunk(std::string_view data, std::size_t pos, Chunk& chunk) {
    chunk = Chunk{};
    const std::size_t end = LineEnd(data, pos);
    if (end == std::string_view::npos)
        return data.size() - pos > MaxChunkLine || !CouldBeSizeLine(data.substr(pos)) ? ChunkStep::Broken
                                                                                      : ChunkStep::NeedMore;
    if (end - pos > MaxChunkLine)
        return ChunkStep::Broken;
    std::string_view line = data.substr(pos, end - pos);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    std::size_t size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
        if (digits >= 15) // more than 2^60 bytes: no real chunk
            return ChunkStep::Broken;
        size = size * 16 + static_cast<std::size_t>(HexDigit(line[digits]));
    }
    const std::string_view rest = Trim(line.substr(digits));
    if (digits == 0 || (!rest.empty() && rest.front() != ';'))
        return ChunkStep::Broken;

    if (size == 0) {
        // The last chunk; the body ends after the (usually empty) trailer and its blank line.
        std::size_t lineStart = end + 1;
        for (;;) {
            const std::size_t trailerEnd = LineEnd(data, lineStart);
            if (trailerEnd == std::string_view::npos)
                return data.size() - end > MaxTrailer ? ChunkStep::Broken : ChunkStep::NeedMore;
            std::string_view trailer = data.substr(lineStart, trailerEnd - lineStart);
            if (!trailer.empty() && trailer.back() == '\r')
                trailer.remove_suffix(1);
            if (trailer.empty()) {
                chunk.Next = trailerEnd + 1;
                return ChunkStep::End;
            }
            lineStart = trailerEnd + 1;
            if (lineStart - end > MaxTrailer)
                return ChunkStep::Broken;
        }
    }

    chunk.DataStart = end + 1;
    chunk.DataSize = size;
    if (data.size() - chunk.DataStart < size)
        return ChunkStep::NeedMore;
    const std::size_t after = chunk.DataStart + size;
    if (data.size() - after >= 1 && data[after] == '\n') {
        chunk.Next = after + 1;
        return ChunkStep::Data;
    }
    if (data.size() - after < 2)
        return data.size() - after == 1 && data[after] != '\r' ? ChunkStep::Broken : ChunkStep::NeedMore;
    if (data[after] != '\r' || data[after + 1] != '\n')
        return ChunkStep::Broken;
    chunk.Next = after + 2;
    return ChunkStep::Data;
}

// Watches a reply as it arrives to tell when it is complete: after its
// Content-Length body, or after the last chunk of a chunked body. Replies with
// neither (or with framing that makes no sense) end when the server closes.
class ReplyFraming {
public:
    // data is everything received so far.
    bool Complete(std::string_view data) {
        if (State == Headers)
            ScanHeaders(data);
        if (State == Length)
            return data.size() - BodyStart >= BodyLength;
        if (State == Chunks)
            return ScanChunks(data);
        return false;
    }

    // A chunked body whose framing held up to where the reply ended.
    bool Chunked() const { return WasChunked && !FramingBroken; }

    // Removes the chunk framing in place; returns the new size. Keeps the data of
    // every chunk that arrived, also of a last one cut short. Only for a body whose
    // framing is not broken: one that is stays as received, since the reply may
    // still say what the service did.
    std::size_t Dechunk(char* buffer, std::size_t size) const {
        const std::string_view data(buffer, size);
        std::size_t out = BodyStart;
        std::size_t pos = BodyStart;
        for (;;) {
            Chunk chunk;
            const ChunkStep step = ParseChunk(data, pos, chunk);
            if (chunk.DataSize > 0) {
                const std::size_t available = std::min(chunk.DataSize, size - chunk.DataStart);
                std::memmove(buffer + out, buffer + chunk.DataStart, available);
                out += available;
            }
            if (step != ChunkStep::Data)
                return out;
            pos = chunk.Next;
        }
    }

private:
    enum { Headers, Length, Chunks, UntilClose } State = Headers;

    void ScanHeaders(std::string_view data) {
        while (State == Headers) {
            const std::size_t end = LineEnd(data, ScanPos);
            if (end == std::string_view::npos) {
                ScanPos = data.size();
                return;
            }
            std::string_view line = data.substr(LineStart, end - LineStart);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            LineStart = ScanPos = end + 1;
            if (!SeenStatus) {
                SeenStatus = true;
                // Only an HTTP status line that is no interim 1xx reply says anything about the length.
                if (line.substr(0, 5) != "HTTP/" || (line.size() > 9 && line[9] == '1'))
                    State = UntilClose;
                continue;
            }
            if (line.empty()) {
                BodyStart = end + 1;
                FinishHeaders();
                return;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string_view name = Trim(line.substr(0, colon));
            const std::string_view value = Trim(line.substr(colon + 1));
            if (EqualsNoCase(name, "Content-Length"))
                AddContentLength(value);
            else if (EqualsNoCase(name, "Transfer-Encoding"))
                TransferEncoding = std::string(value);
        }
    }

    void AddContentLength(std::string_view value) {
        std::size_t length = 0;
        bool valid = !value.empty() && value.size() <= 18;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                valid = false;
                break;
            }
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (!valid || (HasLength && length != BodyLength))
            LengthBroken = true;
        HasLength = true;
        BodyLength = length;
    }

    void FinishHeaders() {
        if (!TransferEncoding.empty()) {
            // The last coding decides; anything but chunked is read until the end.
            std::string_view last = TransferEncoding;
            const std::size_t comma = last.rfind(',');
            if (comma != std::string_view::npos)
                last = last.substr(comma + 1);
            WasChunked = EqualsNoCase(Trim(last), "chunked");
            State = WasChunked ? Chunks : UntilClose;
            ChunkPos = BodyStart;
        } else if (HasLength && !LengthBroken) {
            State = Length;
        } else {
            State = UntilClose;
        }
    }

    bool ScanChunks(std::string_view data) {
        for (;;) {
            Chunk chunk;
            switch (ParseChunk(data, ChunkPos, chunk)) {
            case ChunkStep::Data:
                ChunkPos = chunk.Next;
                break;
            case ChunkStep::End:
                return true;
            case ChunkStep::NeedMore:
                return false;
            case ChunkStep::Broken:
                FramingBroken = true;
                State = UntilClose;
                return false;
            }
        }
    }

    std::size_t ScanPos = 0;
    std::size_t LineStart = 0;
    bool SeenStatus = false;
    std::size_t BodyStart = 0;
    bool HasLength = false;
    bool LengthBroken = false;
    std::size_t BodyLength = 0;
    std::string TransferEncoding;
    bool WasChunked = false;
    bool FramingBroken = false;
    std::size_t ChunkPos = 0;
};

const std::string& TimedOut() {
    static const std::string text = Cp("Истекло время ожидания");
    return text;
}

const std::string& ConnectionFailed() {
    static const std::string text =
        Cp("Не удается установить соединение.\r\nПроверьте, подключен ли Ваш компьютер к интернету");
    return text;
}

const std::string& TooLarge() {
    static const std::string text = Cp("Ответ сервера слишком велик");
    return text;
}

// A proxy's answer to CONNECT longer than this is no answer.
constexpr std::size_t MaxTunnelReply = 16384;

// The status line of a proxy's answer, fit for a message: printable bytes only.
std::string PrintableLine(std::string_view line) {
    std::string out;
    for (const char c : line.substr(0, 200))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    return out;
}

const std::string& AbortedText() {
    static const std::string text = Cp("Соединение прервано");
    return text;
}

// Every request that exists, for AbortAll.
std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}
std::vector<THTTPRequest*>& Live() {
    static std::vector<THTTPRequest*> requests;
    return requests;
}

} // namespace

// The connection the request and the reply travel over: the socket itself, or TLS on it.
class THTTPRequest::Channel {
public:
    explicit Channel(TClientSocket& socket)
        : Socket(socket) {}
    std::size_t Write(const void* data, std::size_t size, int timeoutMs) {
        return Tls ? Tls->Write(data, size, timeoutMs) : Socket.Write(data, size, timeoutMs);
    }
    bool WaitForData(int timeoutMs) { return Tls ? Tls->WaitForData(timeoutMs) : Socket.WaitForData(timeoutMs); }
    std::size_t Read(void* buffer, std::size_t size, int timeoutMs) {
        return Tls ? Tls->Read(buffer, size, timeoutMs) : Socket.Read(buffer, size, timeoutMs);
    }

    TClientSocket& Socket;
    std::unique_ptr<TTlsStream> Tls;
};

THTTPRequest::THTTPRequest(Host& host, TConnectionSettings connection)
    : TThread(host)
    , Connection(std::move(connection)) {
    const std::lock_guard<std::mutex> guard(LiveLock());
    Live().push_back(this);
}

THTTPRequest::~THTTPRequest() {
    {
        const std::lock_guard<std::mutex> guard(LiveLock());
        auto& live = Live();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    ReleaseBuffer();
}

void THTTPRequest::Abort() {
    const std::lock_guard<std::mutex> guard(SocketLock);
    FAborted = true;
    if (Written) {
        // The service may be acting on the request: its reply still tells what it did.
        if (GraceEnd == 0)
            GraceEnd = (std::chrono::steady_clock::now() + std::chrono::milliseconds(AbortGraceMs.load()))
                           .time_since_epoch()
                           .count();
        return;
    }
    Cut = true;
    if (Current)
        Current->Shutdown();
}

void THTTPRequest::AbortAll() {
    const std::lock_guard<std::mutex> guard(LiveLock());
    for (THTTPRequest* request : Live())
        request->Abort();
}

void THTTPRequest::CheckAborted() const {
    if (FAborted)
        throw Exception(AbortedText());
}

std::string_view THTTPRequest::Reply() const {
    return Buffer ? std::string_view(Buffer, BufferSize) : std::string_view();
}

void THTTPRequest::ReleaseBuffer() {
    std::free(Buffer);
    Buffer = nullptr;
    BufferSize = 0;
}

void THTTPRequest::SetProgress(std::int32_t from, std::int32_t to, std::int32_t time) {
    ProgressFrom = from;
    ProgressTo = to;
    ProgressTime = time;
}

void THTTPRequest::Pause() const {
    // In short steps, so that an abort does not wait for the end of the pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetHost().PauseMs());
    while (!FAborted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
}

std::chrono::steady_clock::time_point THTTPRequest::EffectiveDeadline() const {
    const auto grace = GraceEnd.load();
    if (grace == 0)
        return Deadline;
    return std::min(Deadline, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(grace)));
}

int THTTPRequest::NextWait() const {
    if (!Written)
        CheckAborted();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(EffectiveDeadline() - std::chrono::steady_clock::now()).count();
    if (left <= 0)
        throw Exception(TimedOut());
    // The socket rounds its waits down by a few milliseconds; a wait the deadline cuts
    // is set a little past it, so that its timeout is known as the deadline's.
    return static_cast<int>(std::min<long long>(TimeoutMs, left + DeadlineMargin));
}

bool THTTPRequest::DeadlinePassed() const {
    return std::chrono::steady_clock::now() >= EffectiveDeadline();
}

bool THTTPRequest::WaitForReply(Channel& channel) {
    const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (channel.WaitForData(std::min(NextWait(), ReplyWaitStep)))
            return true;
        if (std::chrono::steady_clock::now() >= idleEnd)
            return false;
    }
}

void THTTPRequest::Exchange(TRequest& request) {
    // A reply the caller left behind would be lost with the pointer.
    ReleaseBuffer();
    SetProgress(0, 50, 5000);
    {
        const std::lock_guard<std::mutex> guard(SocketLock);
        Written = false;
        Cut = false;
        GraceEnd = 0;
    }

    const TServiceAddress& service = Connection.Service;
    const std::string& host = Connection.UseProxy ? Connection.ProxyHost : service.Host;
    const int port = Connection.UseProxy ? Connection.ProxyPort : service.Port;

    try {
        CheckAborted();
        Synchronize([this] { StartWork(); });
        Synchronize([this] { ShowProgress(); });
        Pause();

        Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DeadlineMs);
        TClientSocket socket;
        // Abort reaches the connection through Current from connecting until the socket closes.
        struct CurrentMark {
            THTTPRequest& Request;
            CurrentMark(THTTPRequest& request, TClientSocket& socket)
                : Request(request) {
                const std::lock_guard<std::mutex> guard(Request.SocketLock);
                Request.Current = &socket;
                if (Request.FAborted) {
                    Request.Cut = true;
                    socket.Shutdown();
                }
            }
            ~CurrentMark() {
                const std::lock_guard<std::mutex> guard(Request.SocketLock);
                Request.Current = nullptr;
            }
        } mark(*this, socket);
        const int connectWait = NextWait();
        // The TLS context (OpenSSL's setup, the authorities) is made while the TCP
        // handshake travels, not after it.
        std::function<void()> prepareTls;
        if (service.Secure)
            prepareTls = [this] { TTlsStream::Prepare(Connection.CaFile); };
        try {
            socket.Connect(host, port, connectWait, prepareTls);
        } catch (...) {
            // A connection cut short by the deadline is the deadline's failure.
            CheckAborted();
            throw Exception(DeadlinePassed() ? TimedOut() : ConnectionFailed());
        }

        Channel channel(socket);
        if (service.Secure) {
            if (Connection.UseProxy)
                OpenTunnel(socket);
            channel.Tls = std::make_unique<TTlsStream>(socket.Descriptor(), service.Host, service.Port,
                                                       Connection.UseProxy ? host + ":" + std::to_string(port) : "",
                                                       Connection.CaFile);
            if (!channel.Tls->Handshake(NextWait()))
                throw Exception(TimedOut());
        }

        const char* data = request.GetData();
        const std::size_t size = request.GetSize() > 0 ? static_cast<std::size_t>(request.GetSize()) : 0;
        if (size == 0)
            throw Exception(Cp("Не удается отправить запрос"));
        std::size_t sent = 0;
        while (sent < size) {
            const std::size_t written = channel.Write(data + sent, size - sent, NextWait());
            if (written == 0)
                throw Exception(DeadlinePassed() ? TimedOut() : Cp("Не удается отправить запрос"));
            sent += written;
        }
        {
            // From here an abort no longer cuts: the service may act on the request.
            const std::lock_guard<std::mutex> guard(SocketLock);
            Written = true;
        }

        SetProgress(50, 80, 5000);
        Synchronize([this] { ShowProgress(); });
        Pause();

        if (!WaitForReply(channel))
            throw Exception(TimedOut());
        ReadReply(channel);
        // A shut down socket reads as a reply cut short: never hand that on.
        if (Cut)
            throw Exception(AbortedText());

        SetProgress(100, 0, ProgressTime);
        Synchronize([this] { ShowProgress(); });
        Pause();
    } catch (...) {
        // Whatever the cut connection made the socket say, the cause is the abort.
        const std::exception_ptr failure = Cut || (FAborted && !Written)
                                               ? std::make_exception_ptr(Exception(AbortedText()))
                                               : std::current_exception();
        ReleaseBuffer();
        try {
            Synchronize([this] { FinishWork(); });
        } catch (...) {
            // The exchange's own failure is the one to report.
        }
        std::rethrow_exception(failure);
    }
    Synchronize([this] { FinishWork(); });
}

THTTPRequest::TOutcome THTTPRequest::ExchangeCommand(TRequest& request, std::string& failure) {
    try {
        Exchange(request);
    } catch (const std::exception& e) {
        failure = e.what();
        return RequestWritten() ? TOutcome::Unknown : TOutcome::Refused;
    }
    switch (ReadCommandVerdict(Reply(), failure)) {
    case TCommandVerdict::Accepted:
        return TOutcome::Accepted;
    case TCommandVerdict::Refused:
        return TOutcome::Refused;
    case TCommandVerdict::None:
        break;
    }
    return TOutcome::Unknown;
}

void THTTPRequest::OpenTunnel(TClientSocket& socket) {
    const TServiceAddress& service = Connection.Service;
    const std::string target = (service.Host.find(':') != std::string::npos ? "[" + service.Host + "]" : service.Host) +
                               ":" + std::to_string(service.Port);
    std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    const WipeOnExit wipeConnect(connect);
    if (Connection.ProxyAuth) {
        std::string credentials = Connection.ProxyUser + ":" + Connection.ProxyPassword;
        const WipeOnExit wipeCredentials(credentials);
        std::string encoded = Base64Encode(credentials);
        const WipeOnExit wipeEncoded(encoded);
        connect.reserve(connect.size() + encoded.size() + 64); // no grown-out-of copy of the header
        connect += "Proxy-Authorization: Basic ";
        connect += encoded;
        connect += "\r\n";
    }
    connect += "\r\n";
    std::size_t sent = 0;
    while (sent < connect.size()) {
        const std::size_t written = socket.Write(connect.data() + sent, connect.size() - sent, NextWait());
        if (written == 0)
            throw Exception(DeadlinePassed() ? TimedOut() : Cp("Не удается отправить запрос"));
        sent += written;
    }

    // Byte by byte, so that nothing of the TLS stream behind the answer is taken.
    std::string answer;
    bool complete = false;
    while (!complete && answer.size() <= MaxTunnelReply) {
        char c;
        if (socket.Read(&c, 1, NextWait()) == 0) {
            if (DeadlinePassed() || answer.empty())
                throw Exception(TimedOut());
            break; // closed: a refusal
        }
        answer += c;
        complete = answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0;
    }
    const std::string_view statusLine = std::string_view(answer).substr(0, answer.find('\r'));
    const std::size_t space = statusLine.find(' ');
    const bool accepted = complete && statusLine.substr(0, 5) == "HTTP/" && space != std::string_view::npos &&
                          statusLine.substr(space + 1, 1) == "2";
    if (!accepted)
        throw Exception(Cp("Прокси-сервер отказал в соединении: ") + PrintableLine(statusLine));
}

void THTTPRequest::ReadReply(Channel& channel) {
    std::size_t capacity = InitialCapacity;
    Buffer = static_cast<char*>(std::malloc(capacity + 1));
    if (!Buffer)
        throw std::bad_alloc();
    std::size_t received = 0;
    ReplyFraming framing;
    bool complete = false;
    bool full = false; // the last read filled its piece: more is most likely waiting
    for (;;) {
        std::size_t got = 0;
        try {
            // No data for TimeoutMs ends the reply, as a read that waited in vain. A
            // stream in full flow is read at once, each wait short enough for an
            // abort's grace; only a pause goes through WaitForReply.
            if (full)
                got = channel.Read(Buffer + received, ReadPiece, std::min(NextWait(), ReplyWaitStep));
            if (got == 0 && WaitForReply(channel))
                got = channel.Read(Buffer + received, ReadPiece, NextWait());
            full = got == ReadPiece;
        } catch (const ESocketError& e) {
            // A server that answers before taking the whole request (a proxy refusing
            // the authorization) resets the connection after its reply: keep the reply.
            if (e.Code != ECONNRESET || received == 0)
                throw;
            got = 0;
        }
        if (got == 0) {
            // A read the deadline cut short is no end of the reply: the rest never came in time.
            if (DeadlinePassed())
                throw Exception(TimedOut());
            break;
        }
        received += got;
        if (received > MaxReplySize)
            throw Exception(TooLarge());
        // Always room for the next piece and the closing zero byte.
        if (capacity - ReadPiece < received) {
            capacity += std::max(CapacityStep, capacity / CapacityShare);
            char* grown = static_cast<char*>(std::realloc(Buffer, capacity));
            if (!grown)
                throw std::bad_alloc();
            Buffer = grown;
        }
        if (framing.Complete(std::string_view(Buffer, received))) {
            complete = true;
            break;
        }
    }
    // Anyone on the path can end a TCP stream; inside TLS only the server can say
    // close_notify. A reply without it counts only when its own framing is whole.
    if (!complete && channel.Tls && !channel.Tls->EndedCleanly())
        throw Exception(Cp("Защищенное соединение с сервером прервано"));
    if (framing.Chunked())
        received = framing.Dechunk(Buffer, received);
    Buffer[received] = '\0';
    BufferSize = received;
}

bool HasNonLoopbackAddress(const ifaddrs* interfaces) {
    for (const ifaddrs* item = interfaces; item; item = item->ifa_next) {
        if (!item->ifa_addr || !(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK))
            continue;
        if (item->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            if ((ntohl(address->sin_addr.s_addr) >> 24) != 127)
                return true;
        } else if (item->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
            const in6_addr& a = address->sin6_addr;
            const bool mappedLoopback = IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
            if (!IN6_IS_ADDR_LOOPBACK(&a) && !mappedLoopback)
                return true;
        }
    }
    return false;
}

bool IsOnline() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    const bool online = HasNonLoopbackAddress(interfaces);
    ::freeifaddrs(interfaces);
    return online;
}

void THTTPRequest::StartWork() {
    if (ActivityBar)
        ActivityBar->SetVisible(true);
    ShowProgress();
}

void THTTPRequest::ShowProgress() {
    if (!ActivityBar)
        return;
    ActivityBar->SetPosition(ProgressFrom);
    if (ProgressTo != 0)
        ActivityBar->MoveTo(ProgressTo, ProgressTime);
}

void THTTPRequest::FinishWork() {
    if (ActivityBar)
        ActivityBar->SetVisible(false);
}
