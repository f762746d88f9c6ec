/*
 * Builds the settings an exchange uses to reach the service. Direct takes the current service
 * address and CA file, and Current adds the proxy fields copied from general.
 */
#include "core/net/connection.h"

#include "core/settings/params.h"
#include "core/text/wipe.h"

TConnectionSettings::~TConnectionSettings() {
    Wipe(ProxyPassword);
}

TConnectionSettings TConnectionSettings::Direct() {
    TConnectionSettings settings;
    settings.Service = CurrentService();
    settings.CaFile = ServiceCaFile();
    return settings;
}

TConnectionSettings TConnectionSettings::Current(const TGeneralParams* general) {
    TConnectionSettings settings = Direct();
    // Without general parameters the result stays Direct's, with UseProxy false.
    if (!general)
        return settings;
    settings.UseProxy = general->UseProxy;
    settings.ProxyHost = general->ProxyHost;
    settings.ProxyPort = general->ProxyPort;
    settings.ProxyAuth = general->ProxyAuth;
    settings.ProxyUser = general->ProxyUser;
    settings.ProxyPassword = general->ProxyPassword;
    return settings;
}
