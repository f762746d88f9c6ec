#pragma once

#include "authority.h"
#include "daemon.h"
#include "tempdir.h"

#include <stdexcept>
#include <string>

// A real stunnel4 TLS terminator on a free port of address, forwarding each
// connection, once its handshake is done, to backendPort of 127.0.0.1; stopped by
// the destructor.
class Stunnel {
public:
    Stunnel(const TestAuthority::Server& server, int backendPort, const std::string& address = "127.0.0.1")
        : Address(address) {
        for (int attempt = 0; attempt < 5 && Pid <= 0; ++attempt)
            Start(server, backendPort);
        if (Pid <= 0)
            throw std::runtime_error("stunnel does not listen: " + Log());
    }
    ~Stunnel() { Stop(); }
    Stunnel(const Stunnel&) = delete;
    Stunnel& operator=(const Stunnel&) = delete;

    int Port() const { return BoundPort; }
    std::string HostPort() const { return Address + ":" + std::to_string(BoundPort); }
    std::string Log() const { return ReadAll(Dir.File("stunnel.log")); }

private:
    void Start(const TestAuthority::Server& server, int backendPort) {
        BoundPort = FreeTcpPort(Address);
        WriteAll(Dir.File("stunnel.conf"), "foreground = yes\npid =\noutput = " + Dir.File("stunnel.log") +
                                               "\ndebug = 5\n[service]\naccept = " + Address + ":" +
                                               std::to_string(BoundPort) +
                                               "\nconnect = 127.0.0.1:" + std::to_string(backendPort) +
                                               "\ncert = " + server.Cert + "\nkey = " + server.Key + "\n");
        Pid = SpawnDaemon({"/usr/bin/stunnel4", Dir.File("stunnel.conf")}, Dir.File("stderr.log"));
        // Probed by a bare TCP connect: stunnel logs it and forwards nothing, since no handshake follows.
        switch (WaitUntilListening(Pid, Address, BoundPort)) {
        case DaemonStart::Listening:
            return;
        case DaemonStart::Ended:
            Pid = -1; // maybe the port was taken meanwhile: the caller tries another
            return;
        case DaemonStart::Silent:
            Stop();
            return;
        }
    }

    void Stop() { StopDaemon(Pid); }

    TempDir Dir;
    std::string Address;
    int BoundPort = 0;
    pid_t Pid = -1;
};
