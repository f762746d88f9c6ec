#pragma once

#include <string>

// The journal service's address: "host" or "host:port" (port 80 when absent) for
// plain HTTP, also written "http://host[:port]"; "https://host[:port]" (port 443)
// for the same requests inside verified TLS.
struct TServiceAddress {
    bool Secure = false;    // https
    std::string Host;       // name or address to connect to, without brackets
    int Port = 80;          // port to connect to
    std::string HostHeader; // "host" or "host:port" as written, without the scheme
};

// Reads an address in any of the forms above; surrounding blanks and a path after
// the host are ignored.
TServiceAddress ParseServiceAddress(const std::string& text);

// The current service. Set once at start-up, before any job is created.
const TServiceAddress& CurrentService();
// "host" or "host:port" of the current service, as the Host header carries it.
const std::string& ServiceHost();
void SetServiceHost(const std::string& service);
// Scheme and host of the current service's web pages: "http://host[:port]" or
// "https://host[:port]", no path.
std::string ServiceBaseAddress();

// Value of the first non-empty "key=" line of the file at path; empty when none.
std::string ConfigValue(const std::string& path, const std::string& key);

// First found first: the option's value (--service), the line "service=..." of
// ConfigFolder()/quorvel.conf, the build's default.
std::string ResolveServiceHost(const std::string& option);

// A certificate authority trusted besides the system's, for a self-hosted service;
// empty for none. Set once at start-up like the service.
const std::string& ServiceCaFile();
void SetServiceCaFile(const std::string& path);
// First found first: the option's value (--ca-file), the line "ca=FILE" of
// ConfigFolder()/quorvel.conf (a relative one taken from that folder); empty when
// neither names one.
std::string ResolveCaFile(const std::string& option);

// Splits "host[:port]"; an absent or invalid port gives defaultPort. "[::1]:8080" works too.
void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port);
