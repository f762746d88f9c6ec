#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A TCP relay for tests, on a free port of 127.0.0.1, in front of a real
// service: it takes each HTTP request whole, forwards it to the service, reads
// the service's whole reply, and then passes that reply on, drops it (closes
// without a byte), holds it (says nothing until the relay stops or Release), or
// passes it on after a delay. So the service has acted on every request, and the
// client does or does not hear about it. Connections follow the plan in turn,
// the last step repeating.
class Relay {
public:
    enum class Mode { Pass, Drop, Hold, Delay };
    struct Step {
        Mode What = Mode::Pass;
        int DelayMs = 0; // for Delay
    };

    Relay(std::string upstreamHost, int upstreamPort, std::vector<Step> plan)
        : UpstreamHost(std::move(upstreamHost))
        , UpstreamPort(upstreamPort)
        , Plan(std::move(plan)) {
        if (Plan.empty())
            throw std::invalid_argument("Relay: no plan");
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener, 16) != 0 || ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("Relay: cannot listen");
        BoundPort = ntohs(address.sin_port);
        Worker = std::thread([this] { Serve(); });
    }

    ~Relay() {
        Stopping = true;
        Release();
        Worker.join();
        ::close(Listener);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(BoundPort); }

    // Waits until the service has answered `count` requests through the relay
    // (whatever became of the replies); false after timeoutMs.
    bool WaitForAnswered(int count, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> guard(Lock);
        return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return Answered >= count; });
    }
    int AnsweredCount() {
        const std::lock_guard<std::mutex> guard(Lock);
        return Answered;
    }
    // Lets held replies go (dropped: the client is long gone or waits in vain).
    void Release() {
        const std::lock_guard<std::mutex> guard(Lock);
        Released = true;
        Changed.notify_all();
    }

private:
    static bool WriteAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Whether a message's headers and its Content-Length body are in; a message
    // without the header is complete only when its sender closes.
    static bool Complete(const std::string& message, bool lengthRequired = false) {
        const std::size_t end = message.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::string headers = message.substr(0, end);
        for (char& c : headers)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = headers.find("content-length:");
        if (at == std::string::npos)
            return !lengthRequired;
        return message.size() >= end + 4 + std::stoul(headers.substr(at + 15));
    }

    // Reads until the request's headers and Content-Length body are in.
    static bool ReadRequest(int fd, std::string& request) {
        char buffer[65536];
        for (;;) {
            if (Complete(request))
                return true;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::string Forward(const std::string& request) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(UpstreamPort));
        ::inet_pton(AF_INET, UpstreamHost.c_str(), &address.sin_addr);
        std::string reply;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            WriteAll(fd, request)) {
            char buffer[65536];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<std::size_t>(n));
                if (Complete(reply, true))
                    break;
            }
        }
        if (fd >= 0)
            ::close(fd);
        return reply;
    }

    void Handle(int client, std::size_t index) {
        const Step step = Plan[std::min(index, Plan.size() - 1)];
        std::string request;
        if (!ReadRequest(client, request))
            return;
        // The trailing zero byte the client sends after the body may come later; the
        // service reads only Content-Length bytes.
        const std::string reply = Forward(request);
        {
            const std::lock_guard<std::mutex> guard(Lock);
            ++Answered;
            Changed.notify_all();
        }
        switch (step.What) {
        case Mode::Pass:
            WriteAll(client, reply);
            break;
        case Mode::Drop:
            break;
        case Mode::Hold: {
            std::unique_lock<std::mutex> guard(Lock);
            Changed.wait(guard, [&] { return Released || Stopping.load(); });
            break;
        }
        case Mode::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.DelayMs));
            WriteAll(client, reply);
            break;
        }
    }

    void Serve() {
        std::size_t index = 0;
        std::vector<std::thread> handlers;
        while (!Stopping) {
            pollfd p{Listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            handlers.emplace_back([this, client, i = index++] {
                Handle(client, i);
                ::close(client);
            });
        }
        for (std::thread& handler : handlers)
            handler.join();
    }

    std::string UpstreamHost;
    int UpstreamPort;
    std::vector<Step> Plan;
    int Listener = -1;
    int BoundPort = 0;
    std::thread Worker;
    std::atomic<bool> Stopping{false};
    std::mutex Lock;
    std::condition_variable Changed;
    int Answered = 0;
    bool Released = false;
};
