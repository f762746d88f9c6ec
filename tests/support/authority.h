#pragma once

#include "tempdir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

// Runs a shell command line; throws with its output when it fails.
inline void RunOrThrow(const std::string& command, const std::string& logFile) {
    if (std::system((command + " >'" + logFile + "' 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command + "\n" + ReadAll(logFile));
}

// A certificate authority made for one test with the openssl command, and the
// server certificates it (or nobody) issues. Files live in a temporary folder.
class TestAuthority {
public:
    TestAuthority() {
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + File("ca.key") +
            "' -out '" + File("ca.pem") + "' -days 3650 -subj '/CN=Quorvel Test Authority'");
    }

    std::string CaFile() const { return File("ca.pem"); }

    // A folder holding the authority's certificate under the hash links OpenSSL looks
    // certificates up by (as the system's /etc/ssl/certs), for SSL_CERT_DIR.
    std::string HashedFolder() {
        const std::string folder = File("hashed");
        Run("mkdir -p '" + folder + "' && cp '" + CaFile() + "' '" + folder +
            "/test-authority.pem' && openssl rehash '" + folder + "'");
        return folder;
    }

    struct Server {
        std::string Cert;
        std::string Key;
    };

    // A server certificate for the DNS names and IP addresses in altNames
    // ("DNS:localhost,IP:127.0.0.1"; empty: none, only the subject's CN=name),
    // valid for days (negative: expired that long ago); selfSigned makes one no
    // authority issued.
    Server Issue(const std::string& name, const std::string& altNames, int days = 30, bool selfSigned = false) {
        const Server server{File(name + ".pem"), File(name + ".key")};
        WriteAll(File(name + ".ext"),
                 altNames.empty() ? "basicConstraints=CA:FALSE\n" : "subjectAltName=" + altNames + "\n");
        if (selfSigned) {
            Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + server.Key +
                "' -out '" + server.Cert + "' -days " + std::to_string(days) + " -subj '/CN=" + name + "' -addext '" +
                "subjectAltName=" + altNames + "'");
            return server;
        }
        Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + server.Key +
            "' -out '" + File(name + ".csr") + "' -subj '/CN=" + name + "'");
        Run("openssl x509 -req -in '" + File(name + ".csr") + "' -CA '" + CaFile() + "' -CAkey '" + File("ca.key") +
            "' -CAcreateserial -out '" + server.Cert + "' -days " + std::to_string(days) + " -extfile '" +
            File(name + ".ext") + "'");
        return server;
    }

private:
    std::string File(const std::string& name) const { return Dir.File(name); }
    void Run(const std::string& command) { RunOrThrow(command, File("openssl.log")); }

    TempDir Dir;
};
