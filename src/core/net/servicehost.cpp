/*
 * Keeps the process-wide journal service address and extra CA file in function-local statics, read
 * through accessors and replaced by the setters. Address text is parsed into scheme, connect host,
 * port and Host header. The Resolve functions pick a value from the command-line option, then from
 * ConfigFolder()/quorvel.conf, then from a fallback, and the caller passes the result to the
 * matching setter.
 */
#include "core/net/servicehost.h"

#include "core/storage/paths.h"
#include "core/text/trim.h"

#include <fstream>

#ifndef QUORVEL_DEFAULT_SERVICE_HOST
#error "QUORVEL_DEFAULT_SERVICE_HOST must be defined by the build"
#endif

namespace {

// Set once at start-up, before any job is created.
TServiceAddress& CurrentAddress() {
    // Built from the build's default on first use, so reading the service before SetServiceHost
    // yields that default.
    static TServiceAddress address = ParseServiceAddress(QUORVEL_DEFAULT_SERVICE_HOST);
    return address;
}

std::string& CurrentCaFile() {
    static std::string path;
    return path;
}

// Five digits at most keeps value within int. "99999" passes the length test and fails the range
// test; "08080" gives 8080.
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

// Only text is folded to lower case, and only ASCII letters, so prefix must already be lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

// Value of the first non-empty "key=" line, empty when there is none.
std::string ConfigValue(const std::string& path, const std::string& key) {
    // A missing or unreadable file fails the first getline, so the result is empty.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed(Trim(line));
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const auto eq = trimmed.find('=');
        // The key match is case-sensitive after trimming. A line with an empty value is skipped,
        // so a later line with the same key can still supply it.
        if (eq == std::string::npos || Trim(trimmed.substr(0, eq)) != key)
            continue;
        const std::string value(Trim(trimmed.substr(eq + 1)));
        if (!value.empty())
            return value;
    }
    return {};
}

TServiceAddress ParseServiceAddress(const std::string& text) {
    TServiceAddress address;
    std::string rest(Trim(text));
    int defaultPort = 80;
    if (StartsWithNoCase(rest, "https://")) {
        address.Secure = true;
        defaultPort = 443;
        rest.erase(0, 8);
    } else if (StartsWithNoCase(rest, "http://")) {
        rest.erase(0, 7);
    }
    // The request line names its own path; one written after the host has no use.
    if (const auto slash = rest.find('/'); slash != std::string::npos)
        rest.erase(slash);
    // Brackets and the port stay in the header exactly as written, e.g. "[::1]:8080".
    address.HostHeader = rest;
    SplitHostPort(rest, defaultPort, address.Host, address.Port);
    return address;
}

const TServiceAddress& CurrentService() {
    return CurrentAddress();
}

const std::string& ServiceHost() {
    return CurrentAddress().HostHeader;
}

void SetServiceHost(const std::string& service) {
    // Replaces the stored struct in place, so references from CurrentService and ServiceHost stay
    // valid and see the new values.
    CurrentAddress() = ParseServiceAddress(service);
}

std::string ServiceBaseAddress() {
    const TServiceAddress& address = CurrentAddress();
    return (address.Secure ? "https://" : "http://") + address.HostHeader;
}

const std::string& ServiceCaFile() {
    return CurrentCaFile();
}

void SetServiceCaFile(const std::string& path) {
    CurrentCaFile() = path;
}

std::string ResolveCaFile(const std::string& option) {
    if (const std::string fromOption(Trim(option)); !fromOption.empty())
        return fromOption;
    // Only a leading '/' marks a path as absolute.
    const std::string fromConfig = ConfigValue(ConfigFolder() + "/quorvel.conf", "ca");
    // A relative path belongs to the file that names it, not to wherever the program was started.
    if (!fromConfig.empty() && fromConfig[0] != '/')
        return ConfigFolder() + "/" + fromConfig;
    return fromConfig;
}

std::string ResolveServiceHost(const std::string& option) {
    if (const std::string fromOption(Trim(option)); !fromOption.empty())
        return fromOption;
    if (const std::string fromConfig = ConfigValue(ConfigFolder() + "/quorvel.conf", "service"); !fromConfig.empty())
        return fromConfig;
    return QUORVEL_DEFAULT_SERVICE_HOST;
}

void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port) {
    port = defaultPort;
    std::string portText;
    // For "[::1]:8080", close is 4, host becomes "::1" and portText "8080".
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
        // Two or more colons without brackets is taken as a bare address such as "::1", keeping
        // defaultPort.
        if (colon == std::string::npos || hostPort.find(':', colon + 1) != std::string::npos) {
            host = hostPort; // no port, or a bare v6 address
            return;
        }
        host = hostPort.substr(0, colon);
        portText = hostPort.substr(colon + 1);
    }
    // ParsePort leaves port unchanged on failure, so "host:" or "host:abc" keep defaultPort.
    ParsePort(portText, port);
}
