/*
 * Tests the global service host setting, how ResolveServiceHost and ResolveCaFile pick their
 * values from a command-line option, quorvel.conf in the config folder or the build default, and
 * how ParseServiceAddress and SplitHostPort turn text into a scheme, host, port and Host header.
 * The tests that change the global host restore the previous value so later tests in the process
 * are unaffected.
 */
#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Other tests point the host at their own servers, so only a fresh process is
// sure to hold the build default; ResolveTest covers where the value comes from.
TEST(ServiceHost, CanBeSet) {
    // The previous value is restored at the end, because other tests read the same global.
    const std::string saved = ServiceHost();
    SetServiceHost("journal.example.org");
    EXPECT_EQ("journal.example.org", ServiceHost());
    SetServiceHost(saved);
}

class ResolveTest : public ::testing::Test {
protected:
    // Creates the config folder under the temporary XDG folder and replaces quorvel.conf with
    // text.
    void WriteConfig(const std::string& text) {
        ASSERT_TRUE(MakeFolders(ConfigFolder()));
        WriteAll(ConfigFolder() + "/quorvel.conf", text);
    }
    TempXdg Xdg;
};

TEST_F(ResolveTest, OptionWinsOverConfigWinsOverDefault) {
    EXPECT_EQ(QUORVEL_DEFAULT_SERVICE_HOST, ResolveServiceHost("")); // no config file at all

    // The first service line wins over the second, and the trailing CR of a CRLF line end is
    // dropped. A non-empty option overrides the config.
    WriteConfig("# the journal\n\n  \nservice=cfg.example.org:8080\r\nservice=second.example.org\n");
    EXPECT_EQ("cfg.example.org:8080", ResolveServiceHost(""));
    EXPECT_EQ("opt.example.org:81", ResolveServiceHost("opt.example.org:81"));
}

TEST_F(ResolveTest, IgnoresCommentsOtherKeysAndEmptyValues) {
    // A commented line, other keys, an empty value and a key that only starts with "service" are
    // all skipped, so the default applies.
    WriteConfig("#service=commented.example.org\nother=x\nservice=\nservices=y\n");
    EXPECT_EQ(QUORVEL_DEFAULT_SERVICE_HOST, ResolveServiceHost(""));

    // Spaces around the key, the "=" and the value are trimmed, and an indented "#" still marks a
    // comment.
    WriteConfig("  # indented comment\n service = spaced.example.org \n");
    EXPECT_EQ("spaced.example.org", ResolveServiceHost(""));
}

TEST_F(ResolveTest, CaFileFromTheOptionOrTheConfig) {
    // With no option and no config there is no CA file at all.
    EXPECT_EQ("", ResolveCaFile(""));
    WriteConfig("service=https://journal.example.org\nca = /etc/quorvel/authority.pem \n");
    EXPECT_EQ("/etc/quorvel/authority.pem", ResolveCaFile(""));
    EXPECT_EQ("/tmp/other.pem", ResolveCaFile("/tmp/other.pem"));
    EXPECT_EQ("https://journal.example.org", ResolveServiceHost(""));

    // A relative ca= is beside quorvel.conf, wherever the program starts; a relative
    // option is the shell's, from the current folder.
    WriteConfig("ca=certs/authority.pem\n");
    EXPECT_EQ(ConfigFolder() + "/certs/authority.pem", ResolveCaFile(""));
    EXPECT_EQ("mine.pem", ResolveCaFile("mine.pem"));
}

TEST(ServiceAddress, SchemeChoosesTlsAndDefaultPort) {
    struct Case {
        std::string Text;
        bool Secure;
        std::string Host;
        int Port;
        std::string HostHeader;
        std::string Base;
    };
    // The scheme decides TLS and the default port (80 or 443). The Host header omits the port only
    // when it is not given. Case, surrounding spaces and any path are dropped. An IPv6 host loses
    // its brackets in Host but keeps them in the header and the base address.
    const std::vector<Case> cases = {
        {"journal.example.org", false, "journal.example.org", 80, "journal.example.org", "http://journal.example.org"},
        {"journal.example.org:8080", false, "journal.example.org", 8080, "journal.example.org:8080",
         "http://journal.example.org:8080"},
        {"http://journal.example.org", false, "journal.example.org", 80, "journal.example.org",
         "http://journal.example.org"},
        {"https://journal.example.org", true, "journal.example.org", 443, "journal.example.org",
         "https://journal.example.org"},
        {" HTTPS://journal.example.org:8443/ ", true, "journal.example.org", 8443, "journal.example.org:8443",
         "https://journal.example.org:8443"},
        {"https://127.0.0.1:4433", true, "127.0.0.1", 4433, "127.0.0.1:4433", "https://127.0.0.1:4433"},
        {"https://[::1]", true, "::1", 443, "[::1]", "https://[::1]"},
        {"https://[::1]:4433/journal", true, "::1", 4433, "[::1]:4433", "https://[::1]:4433"},
    };
    const std::string saved = ServiceHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TServiceAddress address = ParseServiceAddress(c.Text);
        EXPECT_EQ(c.Secure, address.Secure);
        EXPECT_EQ(c.Host, address.Host);
        EXPECT_EQ(c.Port, address.Port);
        EXPECT_EQ(c.HostHeader, address.HostHeader);
        // Setting the host with the same text must make ServiceHost return the Host header and
        // ServiceBaseAddress return the scheme form.
        SetServiceHost(c.Text);
        EXPECT_EQ(c.HostHeader, ServiceHost());
        EXPECT_EQ(c.Base, ServiceBaseAddress());
    }
    SetServiceHost(saved);
}

TEST(SplitHostPort, SeparatesHostAndPort) {
    struct Case {
        std::string Text;
        std::string Host;
        int Port;
    };
    // A missing, non-numeric, zero or over-65535 port falls back to the given default of 80, so
    // "host:65536" gives 80 while "host:65535" is kept. A bare "::1" is taken whole as the host.
    const Case cases[] = {
        {"journal.example.org", "journal.example.org", 80},
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"[::1]:8081", "::1", 8081},
        {"[::1]", "::1", 80},
        {"::1", "::1", 80},
        {"host:", "host", 80},
        {"host:http", "host", 80},
        {"host:0", "host", 80},
        {"host:65536", "host", 80},
        {"host:65535", "host", 65535},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = -1;
        SplitHostPort(c.Text, 80, host, port);
        EXPECT_EQ(c.Host, host) << c.Text;
        EXPECT_EQ(c.Port, port) << c.Text;
    }
}

} // namespace
