#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A 200 reply carrying body, as the service sends it.
inline std::string HttpReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A scripted TCP server for tests, on a free port, serving its connections one
// after another on a thread of its own. For each connection it reads one HTTP
// request (headers plus its Content-length bytes), writes the reply pieces with an
// optional gap between them (so they arrive as separate reads) and then closes,
// holds the connection open until the client closes, or never answers at all.
// Every connection follows the same script, or each its own in turn. A script may
// also make further pieces as it goes (More), for replies too long to hold or
// without end.
class FakeServer {
public:
    enum class Mode {
        CloseAfterReply,   // write the pieces, close
        KeepOpen,          // write the pieces, wait for the client to close
        NeverAnswer,       // read the request, write nothing, wait for the client to close
        IgnoreRequest,     // accept and do nothing at all until the server stops
        ResetAfterRequest, // read the request, write the pieces, abort the connection (RST)
    };

    struct Script {
        std::vector<std::string> Pieces;
        Mode After = Mode::CloseAfterReply;
        int GapMs = 0;
        // After Pieces: fills the next piece and returns true, or returns false at the
        // end. Writing also stops when the client goes away or the server stops.
        std::function<bool(std::string&)> More = nullptr;
    };

    explicit FakeServer(Script script, const std::string& address = "127.0.0.1")
        : FakeServer(std::vector<Script>{std::move(script)}, address) {}
    FakeServer(std::string reply, Mode after)
        : FakeServer(Script{{std::move(reply)}, after, 0}) {}
    // Answers its connections in turn with the given replies, the last one
    // repeating, closing each after its reply: for runs where the service
    // accepts some requests and refuses others.
    explicit FakeServer(const std::vector<std::string>& replies)
        : FakeServer(EachOnce(replies), "127.0.0.1") {}

    // Each connection its own script in turn, the last one repeating.
    FakeServer(std::vector<Script> scripts, const std::string& address)
        : Plans(std::move(scripts)) {
        if (Plans.empty())
            throw std::invalid_argument("no script to serve");
        Listen(address);
        if (::pipe2(Wake, O_CLOEXEC) != 0) {
            ::close(ListenFd);
            throw std::runtime_error("pipe failed");
        }
        Worker = std::thread([this] { Serve(); });
    }

    ~FakeServer() {
        Stopping = true;
        const char byte = 0;
        if (::write(Wake[1], &byte, 1) < 0) {
            // The pipe cannot be full: this is its only write.
        }
        Worker.join();
        ::close(Wake[0]);
        ::close(Wake[1]);
        ::close(ListenFd);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int Port() const { return BoundPort; }
    // "address:port", as ServiceHost or a proxy's Host header would carry it.
    std::string HostPort() const {
        return (Address.find(':') != std::string::npos ? "[" + Address + "]" : Address) + ":" +
               std::to_string(BoundPort);
    }

    // Everything each connection sent, in order of the connections.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> guard(Lock);
        return Received;
    }
    int Connections() const { return static_cast<int>(Requests().size()); }

    // A chunked body cut into pieces of the given sizes (the last size repeats),
    // as one text, with lower-case hex sizes and a terminating zero chunk.
    static std::string Chunked(const std::string& body, std::vector<std::size_t> sizes) {
        std::string out;
        std::size_t pos = 0;
        std::size_t index = 0;
        while (pos < body.size()) {
            const std::size_t size = std::min(sizes[std::min(index++, sizes.size() - 1)], body.size() - pos);
            char line[32];
            std::snprintf(line, sizeof line, "%zx\r\n", size);
            out += line;
            out.append(body, pos, size);
            out += "\r\n";
            pos += size;
        }
        return out + "0\r\n\r\n";
    }

private:
    static std::vector<Script> EachOnce(const std::vector<std::string>& replies) {
        std::vector<Script> scripts;
        for (const std::string& reply : replies)
            scripts.push_back(Script{{reply}, Mode::CloseAfterReply, 0});
        return scripts;
    }

    void Listen(const std::string& address) {
        Address = address;
        const bool v6 = address.find(':') != std::string::npos;
        ListenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ListenFd < 0)
            throw std::runtime_error("socket failed");
        const int on = 1;
        ::setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage storage{};
        socklen_t length;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
            length = sizeof *a;
        }
        if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(ListenFd, 8) != 0 ||
            ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            ::close(ListenFd);
            throw std::runtime_error("cannot listen on " + address);
        }
        BoundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }

    // Waits until fd has the events or the server is told to stop (then false).
    bool WaitFor(int fd, short events) {
        for (;;) {
            pollfd p[2] = {{fd, events, 0}, {Wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (p[1].revents || Stopping)
                return false;
            if (p[0].revents)
                return true;
        }
    }

    void Serve() {
        while (WaitFor(ListenFd, POLLIN)) {
            const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            std::size_t index;
            {
                std::lock_guard<std::mutex> guard(Lock);
                Received.emplace_back();
                index = Received.size() - 1;
            }
            Handle(fd, index);
            ::close(fd);
        }
    }

    // Reads what arrives into the connection's record; false at the end or on stop.
    bool ReadSome(int fd, std::size_t index) {
        if (!WaitFor(fd, POLLIN))
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return got < 0 && (errno == EAGAIN || errno == EINTR);
        std::lock_guard<std::mutex> guard(Lock);
        Received[index].append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool RequestComplete(std::size_t index) const {
        std::lock_guard<std::mutex> guard(Lock);
        const std::string& request = Received[index];
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::size_t length = 0;
        std::string head = request.substr(0, end);
        for (auto& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t header = head.find("\r\ncontent-length:");
        if (header != std::string::npos)
            length = std::stoul(head.substr(header + 17));
        return request.size() >= end + 4 + length;
    }

    bool WriteAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!WaitFor(fd, POLLOUT))
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    void Handle(int fd, std::size_t index) {
        const Script& plan = Plans[std::min(index, Plans.size() - 1)];
        if (plan.After == Mode::IgnoreRequest) {
            pollfd p{Wake[0], POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        while (!RequestComplete(index))
            if (!ReadSome(fd, index))
                return;
        if (plan.After != Mode::NeverAnswer) {
            for (std::size_t i = 0; i < plan.Pieces.size(); ++i) {
                if (i > 0 && plan.GapMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(plan.GapMs));
                if (!WriteAll(fd, plan.Pieces[i]))
                    return;
            }
            if (plan.More) {
                std::string piece;
                bool first = plan.Pieces.empty();
                while (!Stopping && plan.More(piece)) {
                    if (!first && plan.GapMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(plan.GapMs));
                    first = false;
                    if (!WriteAll(fd, piece))
                        return;
                }
            }
            if (plan.After == Mode::ResetAfterRequest) {
                const linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return;
            }
            if (plan.After == Mode::CloseAfterReply)
                return;
        }
        // Held open: keep recording until the client closes or the server stops.
        while (ReadSome(fd, index)) {
        }
    }

    std::vector<Script> Plans;
    std::string Address;
    int ListenFd = -1;
    int BoundPort = 0;
    int Wake[2] = {-1, -1};
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock;
    std::vector<std::string> Received;
    std::thread Worker;
};
