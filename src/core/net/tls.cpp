#include "core/net/tls.h"

#include "core/error.h"
#include "core/net/socket.h"
#include "core/text/cp1251.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Failed(std::string_view reason) {
    return Cp("Не удается установить защищенное соединение с сервером: ") + std::string(reason);
}

// OpenSSL's own reason texts are short ASCII phrases.
std::string OpenSslReason(unsigned long code) {
    if (code == 0)
        return "unknown error";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(ERR_GET_REASON(code));
}

std::string VerifyFailure(long result) {
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return Failed(Cp("сертификат выдан неизвестным центром сертификации"));
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return Failed(Cp("сертификат выдан для другого имени сервера"));
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return Failed(Cp("срок действия сертификата истек"));
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Failed(Cp("срок действия сертификата еще не начался"));
    default:
        return Failed(Cp("сертификат не прошел проверку (") + X509_verify_cert_error_string(result) + ")");
    }
}

// Whether folder holds the links c_rehash makes (a hash of the subject, a dot and a
// number: "5ad8a5d6.0"), through which OpenSSL finds a certificate by its issuer.
bool HasHashLinks(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (length >= 10 && name[8] == '.' &&
            std::all_of(name, name + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
            std::all_of(name + 9, name + length, [](char c) { return c >= '0' && c <= '9'; })) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool SameFile(const char* a, const char* b) {
    struct stat one {};
    struct stat other {};
    return ::stat(a, &one) == 0 && ::stat(b, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The system's authorities, as SSL_CTX_set_default_verify_paths trusts them: the
// bundle file (SSL_CERT_FILE, else the system's) and the hashed folder (SSL_CERT_DIR,
// else the system's). Parsing the whole bundle costs every process tens of
// milliseconds, most of a short run; where the system folder has its hash links
// (update-ca-certificates makes them from the same certificates as the bundle), a
// lookup there reads only the one certificate a chain needs. Without the links the
// bundle is read as before, and so is any other bundle SSL_CERT_FILE names.
void TrustSystemAuthorities(SSL_CTX* context) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    const char* systemFile = X509_get_default_cert_file();
    const char* systemFolder = X509_get_default_cert_dir();
    const char* namedFile = ::secure_getenv(X509_get_default_cert_file_env());
    const char* namedFolder = ::secure_getenv(X509_get_default_cert_dir_env());
    const char* file = namedFile ? namedFile : systemFile;
    const char* folder = namedFolder ? namedFolder : systemFolder;
    const bool bundleInFolder = SameFile(file, systemFile) && HasHashLinks(systemFolder);
    if (X509_LOOKUP* folders = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
        X509_LOOKUP_add_dir(folders, folder, X509_FILETYPE_PEM);
        if (bundleInFolder && !SameFile(folder, systemFolder))
            X509_LOOKUP_add_dir(folders, systemFolder, X509_FILETYPE_PEM);
    }
    if (!bundleInFolder)
        X509_STORE_load_file(store, file);
    ERR_clear_error(); // a missing system store is no failure as long as a CA file is given
}

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};

// One context per CA file for the whole run, shared by its exchanges on any thread:
// the trust store is made once, and each exchange may resume the TLS session of the
// one before it on the same route (host, port and proxy), saving the handshake's
// key exchange and certificate check. A session never leaves its context, so never
// its authorities.
struct ClientContext {
    std::unique_ptr<SSL_CTX, ContextFree> Context;
    std::mutex Lock;
    std::map<std::string, std::unique_ptr<SSL_SESSION, SessionFree>> Sessions; // by route

    // The session to offer on route, if any. A TLS 1.3 ticket is offered once, as
    // clients should: the server sends fresh ones on every connection.
    SSL_SESSION* Take(const std::string& route) {
        const std::lock_guard<std::mutex> guard(Lock);
        const auto found = Sessions.find(route);
        if (found == Sessions.end())
            return nullptr;
        SSL_SESSION* session = found->second.get();
        SSL_SESSION_up_ref(session);
        if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION)
            Sessions.erase(found);
        return session;
    }
    void Keep(const std::string& route, SSL_SESSION* session) {
        const std::lock_guard<std::mutex> guard(Lock);
        Sessions[route].reset(session);
    }
    void Forget(const std::string& route) {
        const std::lock_guard<std::mutex> guard(Lock);
        Sessions.erase(route);
    }
};

int KeepSession(SSL* ssl, SSL_SESSION* session);

ClientContext& ContextFor(const std::string& caFile) {
    // OpenSSL cleans up at exit in a handler set by its first use; using it before
    // the map below exists makes the map (and its contexts) go first.
    static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)initialised;
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<ClientContext>> contexts;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = contexts.find(caFile); found != contexts.end())
        return *found->second;

    auto client = std::make_unique<ClientContext>();
    client->Context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = client->Context.get();
    if (!context)
        throw Exception(Failed(OpenSslReason(ERR_get_error())));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    TrustSystemAuthorities(context);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        throw Exception(Cp("Не удается прочитать сертификат центра сертификации ") + Utf8ToCp1251(caFile));
    }
    // Sessions are kept by route in ClientContext, not in OpenSSL's cache, which a
    // client cannot look up by route.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, KeepSession);
    return *contexts.emplace(caFile, std::move(client)).first->second;
}

// Follows the record framing of every byte read from the socket, so that an end of
// the stream between records (a server that skips close_notify) can be told from
// one inside a record (a reply cut short).
struct RecordTracker {
    unsigned char Header[5] = {};
    std::size_t HeaderGot = 0;
    std::size_t BodyLeft = 0;

    void Feed(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            if (BodyLeft > 0) {
                const std::size_t step = std::min(size, BodyLeft);
                BodyLeft -= step;
                data += step;
                size -= step;
                continue;
            }
            Header[HeaderGot++] = *data++;
            --size;
            if (HeaderGot == sizeof Header) {
                BodyLeft = static_cast<std::size_t>(Header[3]) << 8 | Header[4];
                HeaderGot = 0;
            }
        }
    }
    bool AtBoundary() const { return HeaderGot == 0 && BodyLeft == 0; }
};

long TrackReads(BIO* bio, int operation, const char* data, std::size_t, int, long, int result, std::size_t* processed) {
    if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0 && processed && data)
        reinterpret_cast<RecordTracker*>(BIO_get_callback_arg(bio))
            ->Feed(reinterpret_cast<const unsigned char*>(data), *processed);
    return result;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer has
// gone; that would end the whole program. The signal is held back for this thread
// while OpenSSL works and one it caused is taken away, so the write fails with EPIPE.
class NoSigpipe {
public:
    NoSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        WasPending = sigismember(&pending, SIGPIPE) == 1;
        Blocked = pthread_sigmask(SIG_BLOCK, &pipe, &Saved) == 0;
    }
    ~NoSigpipe() {
        if (!Blocked)
            return;
        sigset_t pending;
        sigpending(&pending);
        if (!WasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &Saved, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t Saved{};
    bool Blocked = false;
    bool WasPending = false;
};

Clock::time_point After(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

} // namespace

struct TTlsStream::State {
    // Also when the constructor fails half way.
    ~State() {
        if (!Ssl)
            return;
        // OpenSSL takes a connection freed without close_notify for a broken one and
        // marks its session not to be resumed. Ours was not broken unless OpenSSL
        // failed it (then it has dropped the session itself); the peer has had the
        // whole request and we the whole reply, so no close_notify goes out.
        if (!Broken && SSL_is_init_finished(Ssl))
            SSL_set_shutdown(Ssl, SSL_get_shutdown(Ssl) | SSL_SENT_SHUTDOWN);
        SSL_free(Ssl);
    }

    int Fd = -1;
    SSL* Ssl = nullptr;
    ClientContext* Client = nullptr;
    std::string Route;
    RecordTracker Records;
    bool Ended = false;
    bool Notified = false; // the peer ended with close_notify
    bool Broken = false;   // an operation failed

    // What to wait for after an operation that returned result; throws on failure.
    short Want(int result, bool handshake) {
        const int error = SSL_get_error(Ssl, result);
        switch (error) {
        case SSL_ERROR_WANT_READ:
            return POLLIN;
        case SSL_ERROR_WANT_WRITE:
            return POLLOUT;
        case SSL_ERROR_ZERO_RETURN:
            Ended = true;
            Notified = true;
            return 0;
        case SSL_ERROR_SYSCALL: {
            Broken = true;
            const int code = errno;
            const unsigned long queued = ERR_get_error();
            ERR_clear_error();
            if (queued != 0)
                throw Exception(Failed(OpenSslReason(queued)));
            if (code != 0)
                throw ESocketError(code);
            throw Exception(handshake ? Failed(Cp("сервер закрыл соединение"))
                                      : Cp("Защищенное соединение с сервером прервано"));
        }
        default: {
            Broken = true;
            const unsigned long queued = ERR_get_error();
            ERR_clear_error();
            if (handshake && SSL_get_verify_result(Ssl) != X509_V_OK)
                throw Exception(VerifyFailure(SSL_get_verify_result(Ssl)));
            if (!handshake && ERR_GET_LIB(queued) == ERR_LIB_SSL &&
                ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING && Records.AtBoundary()) {
                // Many servers close without close_notify; whether the reply is whole
                // all the same, only its own framing can tell (EndedCleanly).
                Ended = true;
                return 0;
            }
            if (!handshake)
                throw Exception(Cp("Защищенное соединение с сервером прервано: ") + OpenSslReason(queued));
            throw Exception(Failed(OpenSslReason(queued)));
        }
        }
    }
};

TTlsStream::TTlsStream(int fd, const std::string& host, int port, const std::string& proxy, const std::string& caFile)
    : Self(std::make_unique<State>()) {
    Self->Fd = fd;
    Self->Client = &ContextFor(caFile);
    Self->Route = host + ":" + std::to_string(port) + " via " + proxy;
    Self->Ssl = SSL_new(Self->Client->Context.get());
    BIO* bio = Self->Ssl ? BIO_new_socket(fd, BIO_NOCLOSE) : nullptr;
    if (!bio) {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        throw Exception(Failed(OpenSslReason(code)));
    }
    BIO_set_callback_arg(bio, reinterpret_cast<char*>(&Self->Records));
    BIO_set_callback_ex(bio, TrackReads);
    SSL_set_bio(Self->Ssl, bio, bio);

    unsigned char ip[sizeof(in6_addr)];
    const bool isAddress = ::inet_pton(AF_INET, host.c_str(), ip) == 1 || ::inet_pton(AF_INET6, host.c_str(), ip) == 1;
    bool named;
    // Only the subjectAltName names a server: a certificate whose only name is its
    // subject's CN is not taken for that name.
    SSL_set_hostflags(Self->Ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (isAddress) {
        // An address is checked as one; SNI carries names only.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Self->Ssl), host.c_str()) == 1;
    } else {
        named = SSL_set1_host(Self->Ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(Self->Ssl, host.c_str()) == 1;
    }
    if (!named || host.empty()) {
        ERR_clear_error();
        throw Exception(Failed(Cp("неверное имя сервера")));
    }
    SSL_set_app_data(Self->Ssl, Self.get());
    if (SSL_SESSION* session = Self->Client->Take(Self->Route)) {
        SSL_set_session(Self->Ssl, session);
        SSL_SESSION_free(session);
    }
}

namespace {

// OpenSSL hands over each session the server lets us resume: after a TLS 1.2
// handshake, and with every TLS 1.3 ticket, which may come with the reply.
int KeepSession(SSL* ssl, SSL_SESSION* session) {
    const auto* state = static_cast<const TTlsStream::State*>(SSL_get_app_data(ssl));
    if (!state || !SSL_SESSION_is_resumable(session))
        return 0;
    state->Client->Keep(state->Route, session);
    return 1; // the reference is ours now
}

} // namespace

TTlsStream::~TTlsStream() = default;

void TTlsStream::Prepare(const std::string& caFile) noexcept {
    try {
        ContextFor(caFile);
    } catch (...) {
        ERR_clear_error();
    }
}

bool TTlsStream::Handshake(int timeoutMs) {
    const auto deadline = After(timeoutMs);
    ERR_clear_error();
    for (;;) {
        int result;
        {
            const NoSigpipe guard;
            errno = 0; // what a failed call leaves is its own error, not an old one
            result = SSL_connect(Self->Ssl);
        }
        if (result == 1)
            return true;
        short events;
        try {
            events = Self->Want(result, true);
        } catch (...) {
            Self->Client->Forget(Self->Route); // not offered again after a failed handshake
            throw;
        }
        if (events == 0)
            throw Exception(Failed(Cp("сервер закрыл соединение")));
        if (!WaitForEvents(Self->Fd, events, deadline))
            return false;
    }
}

std::size_t TTlsStream::Write(const void* data, std::size_t size, int timeoutMs) {
    if (size == 0)
        return 0;
    const auto deadline = After(timeoutMs);
    ERR_clear_error();
    for (;;) {
        std::size_t written = 0;
        int result;
        {
            const NoSigpipe guard;
            errno = 0;
            result = SSL_write_ex(Self->Ssl, data, size, &written);
        }
        if (result == 1)
            return written;
        const short events = Self->Want(result, false);
        if (events == 0)
            return 0;
        if (!WaitForEvents(Self->Fd, events, deadline))
            return 0;
    }
}

bool TTlsStream::EndedCleanly() const {
    return Self->Notified;
}

bool TTlsStream::WaitForData(int timeoutMs) {
    if (Self->Ended || SSL_pending(Self->Ssl) > 0)
        return true;
    // A readable socket may bring only handshake messages (session tickets): peek
    // until a byte of the reply or the end of the stream is there.
    const auto deadline = After(timeoutMs);
    ERR_clear_error();
    for (;;) {
        char byte;
        std::size_t got = 0;
        int result;
        {
            const NoSigpipe guard;
            errno = 0;
            result = SSL_peek_ex(Self->Ssl, &byte, 1, &got);
        }
        if (result == 1)
            return true;
        const short events = Self->Want(result, false);
        if (events == 0)
            return true; // the end of the stream is there to read
        if (!WaitForEvents(Self->Fd, events, deadline))
            return false;
    }
}

std::size_t TTlsStream::Read(void* buffer, std::size_t size, int timeoutMs) {
    if (size == 0 || Self->Ended)
        return 0;
    const auto deadline = After(timeoutMs);
    ERR_clear_error();
    for (;;) {
        std::size_t got = 0;
        int result;
        {
            const NoSigpipe guard; // a read may write too (an alert, a key update)
            errno = 0;
            result = SSL_read_ex(Self->Ssl, buffer, size, &got);
        }
        if (result == 1)
            return got;
        const short events = Self->Want(result, false);
        if (events == 0)
            return 0;
        if (!WaitForEvents(Self->Fd, events, deadline))
            return 0;
    }
}
