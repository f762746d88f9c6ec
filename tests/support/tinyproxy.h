#pragma once

#include "core/net/connection.h"
#include "daemon.h"
#include "tempdir.h"

#include <stdexcept>
#include <string>

// A real tinyproxy on a free port of 127.0.0.1, in the foreground, with its
// configuration and log in a temporary folder; stopped by the destructor.
// basicAuth is "user password", or empty for a proxy without authorization.
class TinyProxy {
public:
    explicit TinyProxy(const std::string& basicAuth = "") {
        BoundPort = FreeTcpPort("127.0.0.1");
        std::string conf = "Port " + std::to_string(BoundPort) +
                           "\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 60\n"
                           "MaxClients 20\n"
                           "Allow 127.0.0.1\n"
                           "LogLevel Info\n"
                           "LogFile \"" +
                           Dir.File("tinyproxy.log") +
                           "\"\n"
                           "DefaultErrorFile \"/usr/share/tinyproxy/default.html\"\n";
        if (!basicAuth.empty())
            conf += "BasicAuth " + basicAuth + "\n";
        WriteAll(Dir.File("tinyproxy.conf"), conf);

        Pid = SpawnDaemon({"/usr/bin/tinyproxy", "-d", "-c", Dir.File("tinyproxy.conf")}, Dir.File("stderr.log"));
        switch (WaitUntilListening(Pid, "127.0.0.1", BoundPort)) {
        case DaemonStart::Listening:
            return;
        case DaemonStart::Ended:
            Pid = -1;
            throw std::runtime_error("tinyproxy ended at start: " + ReadAll(Dir.File("stderr.log")) + Log());
        case DaemonStart::Silent:
            Stop();
            throw std::runtime_error("tinyproxy does not listen: " + Log());
        }
    }

    ~TinyProxy() { Stop(); }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int Port() const { return BoundPort; }
    std::string Log() const { return ReadAll(Dir.File("tinyproxy.log")); }

    // connection, sent through this proxy; with Basic authorization when user is not empty.
    TConnectionSettings Route(TConnectionSettings connection, const std::string& user,
                              const std::string& password) const {
        connection.UseProxy = true;
        connection.ProxyHost = "127.0.0.1";
        connection.ProxyPort = BoundPort;
        connection.ProxyAuth = !user.empty();
        connection.ProxyUser = user;
        connection.ProxyPassword = password;
        return connection;
    }

private:
    void Stop() { StopDaemon(Pid); }

    TempDir Dir;
    int BoundPort = 0;
    pid_t Pid = -1;
};
