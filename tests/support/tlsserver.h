#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TLS server made with OpenSSL, for endings a terminator never shows: it takes
// connections one after another (one unless told), reads the request of each
// (headers plus Content-length bytes), answers with reply and then ends as End
// says. It notes for each connection whether the client offered a session to
// resume and whether the handshake resumed it.
class TlsServer {
public:
    enum class End {
        CloseNotify,   // a proper TLS close, then close
        NoCloseNotify, // close the socket after the last record, as many servers do
        CutRecord,     // after the reply, half of one more record, then close
        DropRequest,   // end right after the handshake, the request unread
    };

    TlsServer(const std::string& cert, const std::string& key, std::string reply, End end, int connections = 1,
              int maxVersion = 0)
        : Reply(std::move(reply))
        , Ending(end)
        , Connections(connections) {
        Context = SSL_CTX_new(TLS_server_method());
        if (!Context || SSL_CTX_use_certificate_chain_file(Context, cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(Context, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            (maxVersion != 0 && SSL_CTX_set_max_proto_version(Context, maxVersion) != 1))
            throw std::runtime_error("TlsServer: cannot load the certificate");
        SSL_CTX_set_client_hello_cb(Context, NoteOffer, this);
        ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (ListenFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
            ::listen(ListenFd, 4) != 0 || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("TlsServer: cannot listen");
        BoundPort = ntohs(a.sin_port);
        Worker = std::thread([this] { Serve(); });
    }
    ~TlsServer() {
        ::shutdown(ListenFd, SHUT_RDWR);
        Worker.join();
        ::close(ListenFd);
        SSL_CTX_free(Context);
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(BoundPort); }
    std::string Request() const { return Received; } // once the exchange has ended

    struct Handshake {
        bool Offered = false; // the client offered a session
        bool Resumed = false;
    };
    // One for each connection taken so far.
    std::vector<Handshake> Handshakes() const {
        const std::lock_guard<std::mutex> guard(Lock);
        return Seen;
    }

private:
    static int NoteOffer(SSL* ssl, int*, void* self) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        // TLS 1.3 offers a ticket as a pre-shared key, TLS 1.2 in the ticket extension
        // (the session id tells nothing: a TLS 1.3 client sends a random one).
        const bool offered =
            SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &data, &size) == 1 ||
            (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_session_ticket, &data, &size) == 1 && size > 0);
        auto* server = static_cast<TlsServer*>(self);
        const std::lock_guard<std::mutex> guard(server->Lock);
        server->Seen.push_back({offered, false});
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    void Serve() {
        for (int i = 0; i < Connections; ++i)
            if (!ServeOne())
                return;
    }

    bool ServeOne() {
        Received.clear();
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return false;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(Context);
        SSL_set_fd(ssl, fd);
        const bool accepted = SSL_accept(ssl) == 1;
        if (accepted) {
            const std::lock_guard<std::mutex> guard(Lock);
            if (!Seen.empty())
                Seen.back().Resumed = SSL_session_reused(ssl) == 1;
        }
        if (accepted && Ending == End::DropRequest) {
            // The end a write dies of: the server's FIN, then a reset while the client still sends.
            ::shutdown(fd, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (accepted && Ending != End::DropRequest && ReadRequest(ssl) &&
            SSL_write(ssl, Reply.data(), static_cast<int>(Reply.size())) > 0) {
            if (Ending == End::CloseNotify)
                SSL_shutdown(ssl);
            if (Ending == End::CutRecord) {
                // An application data record that announces 100 bytes and brings 10.
                const unsigned char half[] = {0x17, 0x03, 0x03, 0x00, 0x64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
                (void)!::write(fd, half, sizeof half);
            }
        }
        SSL_free(ssl);
        ::close(fd);
        return true;
    }

    bool ReadRequest(SSL* ssl) {
        char buffer[4096];
        for (;;) {
            const std::size_t end = Received.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t header = Received.find("Content-length: ");
                const std::size_t length = header < end ? std::stoul(Received.substr(header + 16)) : 0;
                if (Received.size() >= end + 4 + length)
                    return true;
            }
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            Received.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::string Reply;
    End Ending;
    int Connections;
    mutable std::mutex Lock;
    std::vector<Handshake> Seen;
    SSL_CTX* Context = nullptr;
    int ListenFd = -1;
    int BoundPort = 0;
    std::string Received;
    std::thread Worker;
};
