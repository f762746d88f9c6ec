// quorvel-cli against an https service: the reference service or a recording
// server behind a real stunnel4, trusted through --ca-file, ca= or SSL_CERT_FILE.

#include "core/storage/paths.h"
#include "support/authority.h"
#include "support/fakeserver.h"
#include "support/phpservice.h"
#include "support/runcli.h"
#include "support/stunnel.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

namespace {

// Substring test used by every check on output; an empty what is always found, since find of an
// empty string returns 0.
bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The request with its Host line taken out: two services differ only there.
std::string WithoutHost(const std::string& request) {
    // Finds the first CRLF that is followed by "Host: ". A request without one comes back
    // unchanged.
    const std::size_t start = request.find("\r\nHost: ");
    if (start == std::string::npos)
        return request;
    // Cuts from the CRLF before the Host line up to the next CRLF after it, so one line break
    // survives to join the neighbours. Example: "GET / HTTP/1.1\r\nHost: a\r\nX: 1" becomes "GET /
    // HTTP/1.1\r\nX: 1".
    return request.substr(0, start) + request.substr(request.find("\r\n", start + 2));
}

// Each test gets a fresh temporary XDG folder, a reference service and a test certificate
// authority. The members are built in declaration order and destroyed in reverse.
class CliHttpsTest : public ::testing::Test {
protected:
    // Registers the two accounts on the service side only. Local CLI users still have to be made
    // by AddUser in each test.
    void SetUp() override {
        Service.Admin({"add-user", "tester", "secret"});
        Service.Admin({"add-user", "boris", "boris"});
    }

    // Rewrites quorvel.conf whole, so a ca= line left by an earlier case does not linger. The
    // ASSERT returns only from this helper, not from the calling test.
    void Config(const std::string& text) {
        ASSERT_TRUE(MakeFolders(ConfigFolder()));
        WriteAll(ConfigFolder() + "/quorvel.conf", text);
    }

    // Runs quorvel-cli with input as its stdin; certFile and certDir, when given, are
    // its SSL_CERT_FILE and SSL_CERT_DIR.
    CliResult Cli(const std::vector<std::string>& args, const std::string& input = "", const std::string& certFile = "",
                  const std::string& certDir = "") {
        // Only the variables that were given are added. An empty certFile or certDir puts nothing
        // in env.
        std::vector<std::pair<std::string, std::string>> env;
        if (!certFile.empty())
            env.emplace_back("SSL_CERT_FILE", certFile);
        if (!certDir.empty())
            env.emplace_back("SSL_CERT_DIR", certDir);
        // Every run shares the one Xdg folder, so users and settings made by one run are seen by
        // the next.
        return RunCli(QUORVEL_CLI_PATH, args, input, Xdg.Dir, env);
    }

    // Makes the local user, then sets its service password through the settings prompt on stdin. A
    // failed ASSERT ends this helper only, not the test.
    void AddUser(const std::string& login, const std::string& password) {
        ASSERT_EQ(Cli({"add-user", login}).Code, 0);
        const CliResult set = Cli({"--user", login, "settings", "Password"}, password + "\n");
        ASSERT_EQ(set.Code, 0) << set;
    }

    TempXdg Xdg;
    PhpService Service;
    TestAuthority Authority;
};

TEST_F(CliHttpsTest, PublishMailFriendsAndCheckOverHttps) {
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), Service.Port());
    const std::string base = "https://" + tls.HostPort();
    Config("service=" + base + "\nca=" + Authority.CaFile() + "\n");
    // tester is added last and, as the users listing in the other file shows, becomes the default.
    // The commands without --user below therefore act as tester.
    AddUser("boris", "boris");
    AddUser("tester", "secret");

    ASSERT_EQ(Cli({"write", "--title", "Защищенная"}, "запись по https\n").Code, 0);
    const CliResult published = Cli({"publish"});
    ASSERT_EQ(published.Code, 0) << published << tls.Log();
    // The admin listing gives the entry's fields tab-separated. The title and text must have
    // arrived over TLS unchanged.
    EXPECT_TRUE(Contains(Service.Admin({"list-entries", "tester"}), "title=Защищенная\ttext=запись по https"));

    const CliResult sent = Cli({"letter", "--to", "boris", "--title", "Привет"}, "Как дела?\n");
    ASSERT_EQ(sent.Code, 0) << sent;
    const CliResult checked = Cli({"--user", "boris", "check", "--kmail"});
    // boris's check finds tester's letter, so both sending and fetching went through the TLS
    // tunnel.
    EXPECT_EQ(checked.Out, "Новые письма: 1\n  1\ttester\tПривет\n") << checked;

    const CliResult friends = Cli({"friends", "send"}, "boris\n");
    ASSERT_EQ(friends.Code, 0) << friends;
    // Web pages of an https service are https pages too.
    const CliResult page = Cli({"friends", "read", "boris"});
    // rfind with position 0 is a prefix test: the printed page link must begin with the https
    // base, scheme included.
    EXPECT_EQ(page.Out.rfind(base + "/journal.php?userid=", 0), 0u) << page;
}

// Each case is one way of trusting the authority, or none. The same check must succeed exactly
// when the authority is reachable by that route.
TEST_F(CliHttpsTest, AuthorityComesFromTheOptionTheConfigOrSslCertFile) {
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), Service.Port());
    AddUser("tester", "secret");
    const std::string service = "service=https://" + tls.HostPort() + "\n";
    struct Case {
        const char* Name;
        std::string Config;
        std::vector<std::string> Options;
        std::string CertFile;
        bool Works;
        // Given a default, so the cases without a folder can leave it out of their initializers.
        std::string CertDir = "";
    };
    // "option over a wrong line" shows --ca-file winning over a ca= line that names a missing
    // file. The last case points SSL_CERT_FILE at OpenSSL's default bundle, which lacks the test
    // authority, so it must fail.
    const std::vector<Case> cases = {
        {"not trusted", service, {}, "", false},
        {"--ca-file", service, {"--ca-file", Authority.CaFile()}, "", true},
        {"ca= line", service + "ca=" + Authority.CaFile() + "\n", {}, "", true},
        {"SSL_CERT_FILE", service, {}, Authority.CaFile(), true},
        {"option over a wrong line", service + "ca=/nonexistent.pem\n", {"--ca-file", Authority.CaFile()}, "", true},
        {"SSL_CERT_DIR", service, {}, "", true, Authority.HashedFolder()},
        {"the system's bundle as SSL_CERT_FILE", service, {}, X509_get_default_cert_file(), false},
    };
    // Config rewrites quorvel.conf for each case, so no case inherits an earlier one's ca= line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Config(c.Config);
        std::vector<std::string> args = c.Options;
        args.insert(args.end(), {"check", "--kmail"});
        const CliResult result = Cli(args, "", c.CertFile, c.CertDir);
        // A trust failure ends with status 1 and a success with 0.
        EXPECT_EQ(result.Code, c.Works ? 0 : 1) << result;
        // The unknown-authority message appears exactly in the cases expected to fail, never as
        // noise on a working run.
        EXPECT_EQ(Contains(result.Err, "сертификат выдан неизвестным центром сертификации"), !c.Works) << result;
    }
}

// The same commands go once to a plain fake server and once to a fake server behind stunnel. The
// recorded requests must be byte-for-byte equal apart from the Host line.
TEST_F(CliHttpsTest, RequestsOverHttpsAreTheBytesOfHttp) {
    AddUser("tester", "secret");
    // Refused, so the entry and the letter stay to be sent the second time.
    ASSERT_EQ(Cli({"write", "--title", "Заголовок"}, "текст записи\n").Code, 0);
    ASSERT_EQ(Cli({"letter", "--to", "boris", "--title", "Тема", "--save-only"}, "письмо\n").Code, 0);
    // Both servers answer with the same service error and close after each reply. The ASSERTs
    // below expect exactly one request per command.
    const std::string reply = HttpReply("<status>error</status><error>refused</error>");
    FakeServer plain(reply, FakeServer::Mode::CloseAfterReply);
    FakeServer behindTls(reply, FakeServer::Mode::CloseAfterReply);
    // Only behindTls sits behind stunnel. plain is reached by a bare host:port with no scheme.
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), behindTls.Port());
    const std::vector<std::vector<std::string>> commands = {
        {"check", "--kmail", "--comments", "--friends"},
        {"friends", "fetch"},
        {"publish"},
        {"send-all"},
    };
    for (const auto& command : commands) {
        std::vector<std::string> overHttp{"--service", plain.HostPort()};
        overHttp.insert(overHttp.end(), command.begin(), command.end());
        std::vector<std::string> overHttps{"--service", "https://" + tls.HostPort(), "--ca-file", Authority.CaFile()};
        overHttps.insert(overHttps.end(), command.begin(), command.end());
        // Exit statuses are ignored, since the refusal fails each command and only the bytes sent
        // matter. Running plain and then https for each command keeps index i in both request
        // lists on the same command.
        Cli(overHttp);
        Cli(overHttps);
    }
    const std::vector<std::string> sentPlain = plain.Requests();
    const std::vector<std::string> sentTls = behindTls.Requests();
    // One request per command: four commands give four requests on each server.
    ASSERT_EQ(sentPlain.size(), commands.size());
    ASSERT_EQ(sentTls.size(), sentPlain.size());
    for (std::size_t i = 0; i < sentPlain.size(); ++i) {
        SCOPED_TRACE(commands[i][0]);
        // The TLS request names stunnel's host:port, not the fake server's, which is why the Host
        // line is cut out before the comparison.
        EXPECT_TRUE(Contains(sentTls[i], "\r\nHost: " + tls.HostPort() + "\r\n"));
        EXPECT_EQ(WithoutHost(sentTls[i]), WithoutHost(sentPlain[i]));
    }
}

} // namespace
