#include "core/net/servicehost.h"

#include "core/storage/paths.h"
#include "core/text/trim.h"

#include <fstream>

#ifndef QUORVEL_DEFAULT_SERVICE_HOST
#error "QUORVEL_DEFAULT_SERVICE_HOST must be defined by the build"
#endif

namespace {

// Set once at start-up, before any worker reads it.
std::string& CurrentHost() {
    static std::string host = QUORVEL_DEFAULT_SERVICE_HOST;
    return host;
}

// Value of the first non-empty "service=" line, empty when there is none.
std::string ServiceFromConfig(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed(Trim(line));
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos || Trim(trimmed.substr(0, eq)) != "service")
            continue;
        const std::string value(Trim(trimmed.substr(eq + 1)));
        if (!value.empty())
            return value;
    }
    return {};
}

bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

const std::string& ServiceHost() {
    return CurrentHost();
}

void SetServiceHost(const std::string& hostPort) {
    CurrentHost() = hostPort;
}

std::string ResolveServiceHost(const std::string& option) {
    if (const std::string fromOption(Trim(option)); !fromOption.empty())
        return fromOption;
    if (const std::string fromConfig = ServiceFromConfig(ConfigFolder() + "/quorvel.conf"); !fromConfig.empty())
        return fromConfig;
    return QUORVEL_DEFAULT_SERVICE_HOST;
}

void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port) {
    port = defaultPort;
    std::string portText;
    if (!hostPort.empty() && hostPort[0] == '[') {
        // [v6 address] or [v6 address]:port
        const auto close = hostPort.find(']');
        if (close == std::string::npos) {
            host = hostPort;
            return;
        }
        host = hostPort.substr(1, close - 1);
        if (close + 1 < hostPort.size() && hostPort[close + 1] == ':')
            portText = hostPort.substr(close + 2);
    } else {
        const auto colon = hostPort.find(':');
        if (colon == std::string::npos || hostPort.find(':', colon + 1) != std::string::npos) {
            host = hostPort; // no port, or a bare v6 address
            return;
        }
        host = hostPort.substr(0, colon);
        portText = hostPort.substr(colon + 1);
    }
    ParsePort(portText, port);
}
