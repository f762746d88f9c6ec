#pragma once

#include <string>

// The journal service's address, "host" or "host:port" (port 80 when absent).
// It goes into the Host header as written.

const std::string& ServiceHost();
void SetServiceHost(const std::string& hostPort);

// First found first: the option's value (--service), the line "service=HOST[:PORT]"
// of ConfigFolder()/quorvel.conf, the build's default.
std::string ResolveServiceHost(const std::string& option);

// Splits "host[:port]"; an absent or invalid port gives defaultPort. "[::1]:8080" works too.
void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port);
