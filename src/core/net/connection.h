#pragma once

#include "core/net/servicehost.h"

#include <string>

class TGeneralParams;

// Everything an exchange needs to reach the service, copied when a job is created
// on the main thread, so that no worker reads the settings objects.
struct TConnectionSettings {
    TServiceAddress Service;
    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 0;
    bool ProxyAuth = false;
    std::string ProxyUser;
    std::string ProxyPassword;
    // A certificate authority trusted besides the system's; empty for none.
    std::string CaFile;

    TConnectionSettings() = default;
    TConnectionSettings(const TConnectionSettings&) = default;
    TConnectionSettings(TConnectionSettings&&) = default;
    TConnectionSettings& operator=(const TConnectionSettings&) = default;
    TConnectionSettings& operator=(TConnectionSettings&&) = default;
    // Every copy (a job's among them) wipes its proxy password when dropped.
    ~TConnectionSettings();

    // The current service and CA file with the proxy settings of general (none when null).
    static TConnectionSettings Current(const TGeneralParams* general);
    // The current service and CA file, without a proxy.
    static TConnectionSettings Direct();
};
