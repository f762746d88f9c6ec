#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Other tests point the host at their own servers, so only a fresh process is
// sure to hold the build default; ResolveTest covers where the value comes from.
TEST(ServiceHost, CanBeSet) {
    const std::string saved = ServiceHost();
    SetServiceHost("journal.example.org");
    EXPECT_EQ("journal.example.org", ServiceHost());
    SetServiceHost(saved);
}

class ResolveTest : public ::testing::Test {
protected:
    void WriteConfig(const std::string& text) {
        ASSERT_TRUE(MakeFolders(ConfigFolder()));
        WriteAll(ConfigFolder() + "/quorvel.conf", text);
    }
    TempXdg Xdg;
};

TEST_F(ResolveTest, OptionWinsOverConfigWinsOverDefault) {
    EXPECT_EQ(QUORVEL_DEFAULT_SERVICE_HOST, ResolveServiceHost("")); // no config file at all

    WriteConfig("# the journal\n\n  \nservice=cfg.example.org:8080\r\nservice=second.example.org\n");
    EXPECT_EQ("cfg.example.org:8080", ResolveServiceHost(""));
    EXPECT_EQ("opt.example.org:81", ResolveServiceHost("opt.example.org:81"));
}

TEST_F(ResolveTest, IgnoresCommentsOtherKeysAndEmptyValues) {
    WriteConfig("#service=commented.example.org\nother=x\nservice=\nservices=y\n");
    EXPECT_EQ(QUORVEL_DEFAULT_SERVICE_HOST, ResolveServiceHost(""));

    WriteConfig("  # indented comment\n service = spaced.example.org \n");
    EXPECT_EQ("spaced.example.org", ResolveServiceHost(""));
}

TEST(SplitHostPort, SeparatesHostAndPort) {
    struct Case {
        std::string Text;
        std::string Host;
        int Port;
    };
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
