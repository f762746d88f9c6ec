#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A one-connection TLS server made with OpenSSL, for endings a terminator never
// shows: it reads the request (headers plus Content-length bytes), answers with
// reply and then ends as End says.
class TlsServer {
public:
    enum class End {
        CloseNotify,   // a proper TLS close, then close
        NoCloseNotify, // close the socket after the last record, as many servers do
        CutRecord,     // after the reply, half of one more record, then close
        DropRequest,   // end right after the handshake, the request unread
    };

    TlsServer(const std::string& cert, const std::string& key, std::string reply, End end)
        : Reply(std::move(reply))
        , Ending(end) {
        Context = SSL_CTX_new(TLS_server_method());
        if (!Context || SSL_CTX_use_certificate_chain_file(Context, cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(Context, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("TlsServer: cannot load the certificate");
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

private:
    void Serve() {
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(Context);
        SSL_set_fd(ssl, fd);
        const bool accepted = SSL_accept(ssl) == 1;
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
    SSL_CTX* Context = nullptr;
    int ListenFd = -1;
    int BoundPort = 0;
    std::string Received;
    std::thread Worker;
};
