// Exchanges with an https service: the reference service or a scripted server
// behind a real stunnel4, certificates made by the test's own authority.

#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/exchangethread.h"
#include "support/fakeserver.h"
#include "support/phpservice.h"
#include "support/stunnel.h"
#include "support/tempdir.h"
#include "support/tinyproxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mode = FakeServer::Mode;

// The Error expected both from a stalled handshake and from silence after the handshake.
const std::string TimedOut = Cp("Истекло время ожидания");

std::string TlsFailure(const char* reason) {
    // Every certificate failure shares this prefix. Each case below expects the prefix joined with
    // one specific reason.
    return Cp("Не удается установить защищенное соединение с сервером: ") + Cp(reason);
}

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override { SavedHost = ServiceHost(); }
    void TearDown() override { SetServiceHost(SavedHost); }

    // The connection to service, trusting caFile.
    static TConnectionSettings To(const std::string& service, const std::string& caFile) {
        // This changes the process-wide host, so each call inside a loop switches the service. An
        // empty caFile gives no authority, as in the "authority not given" case.
        SetServiceHost(service);
        TConnectionSettings connection = TConnectionSettings::Direct();
        connection.CaFile = caFile;
        return connection;
    }

    static std::unique_ptr<TRequest> Check(const TConnectionSettings& connection) {
        auto request = std::make_unique<TRequest>(connection);
        request->AddField(ftText, "action", "checkmessages");
        request->AddField(ftText, "login", Cp("анна"));
        request->AddField(ftText, "password", Cp("пароль"));
        request->Build();
        return request;
    }

    static std::string WireBytes(const TRequest& request) {
        // These bytes are what Build produced. The tests compare them with what the backend
        // received behind stunnel, so any change made by the TLS layer shows up.
        return std::string(request.GetData(), static_cast<std::size_t>(request.GetSize()));
    }

    InlineHost Host;
    TestAuthority Authority;
    std::string SavedHost;
};

TEST_F(HttpsTest, SendsTheSameBytesInsideTlsAndReadsTheWholeReply) {
    // A TLS record carries at most 16384 bytes of plaintext, so this 70000-byte body must be read
    // across several records.
    const std::string reply = HttpReply("<status>OK</status><body>" + std::string(70000, 'x') + "</body>");
    // The reply is sent in two writes, split at byte 5000, and the connection stays open. Its end
    // therefore cannot be learned from the connection closing.
    FakeServer backend(FakeServer::Script{{reply.substr(0, 5000), reply.substr(5000)}, Mode::KeepOpen, 20});
    Stunnel tls(Authority.Issue("server", "DNS:localhost,IP:127.0.0.1"), backend.Port());
    for (const std::string service : {"https://127.0.0.1:", "https://localhost:"}) {
        SCOPED_TRACE(service);
        const TConnectionSettings connection = To(service + std::to_string(tls.Port()), Authority.CaFile());
        const auto request = Check(connection);
        ExchangeThread thread(Host, *request, connection);
        thread.Run();

        EXPECT_EQ(thread.Error, "") << tls.Log();
        EXPECT_EQ(thread.ReplyText, reply);
        EXPECT_EQ(thread.Finished, 1);
        // Checked before back(), which must not be called on an empty vector.
        ASSERT_FALSE(backend.Requests().empty());
        // The backend is shared by both loop passes, so only the latest request is compared.
        EXPECT_EQ(backend.Requests().back(), WireBytes(*request));
        EXPECT_NE(WireBytes(*request).find("\r\nHost: " + service.substr(8) + std::to_string(tls.Port()) + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(HttpsTest, CertificateThatDoesNotVerifyStopsBeforeAnyRequestByte) {
    struct Case {
        const char* Name;
        TestAuthority::Server Server;
        std::string Service; // host part; the port follows
        bool TrustAuthority;
        std::string Error;
    };
    // With TrustAuthority false, CaFile is left empty. An empty Error marks the one case that must
    // verify and reach the backend.
    const std::vector<Case> cases = {
        {"self-signed", Authority.Issue("self", "DNS:localhost,IP:127.0.0.1", 30, true), "127.0.0.1", true,
         TlsFailure("сертификат выдан неизвестным центром сертификации")},
        {"authority not given", Authority.Issue("unknown", "DNS:localhost,IP:127.0.0.1"), "127.0.0.1", false,
         TlsFailure("сертификат выдан неизвестным центром сертификации")},
        {"another host name", Authority.Issue("other", "DNS:journal.example.org"), "localhost", true,
         TlsFailure("сертификат выдан для другого имени сервера")},
        {"another address", Authority.Issue("otherip", "DNS:localhost,IP:127.0.0.2"), "127.0.0.1", true,
         TlsFailure("сертификат выдан для другого имени сервера")},
        {"only the subject's CN names the host", Authority.Issue("localhost", ""), "localhost", true,
         TlsFailure("сертификат выдан для другого имени сервера")},
        {"expired", Authority.Issue("expired", "DNS:localhost,IP:127.0.0.1", -1), "127.0.0.1", true,
         TlsFailure("срок действия сертификата истек")},
        {"authority given by ca=", Authority.Issue("good", "DNS:localhost,IP:127.0.0.1"), "127.0.0.1", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh backend and stunnel for every case, so Connections counts only this case's
        // traffic.
        FakeServer backend(HttpReply("<status>OK</status>"), Mode::CloseAfterReply);
        Stunnel tls(c.Server, backend.Port());
        const TConnectionSettings connection =
            To("https://" + c.Service + ":" + std::to_string(tls.Port()), c.TrustAuthority ? Authority.CaFile() : "");
        const auto request = Check(connection);
        ExchangeThread thread(Host, *request, connection);
        thread.Run();

        EXPECT_EQ(thread.Error, c.Error) << Cp1251ToUtf8(thread.Error);
        EXPECT_EQ(thread.Finished, 1);
        if (c.Error.empty()) {
            EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "OK");
            EXPECT_EQ(backend.Requests(), std::vector<std::string>{WireBytes(*request)});
        } else {
            // Zero connections behind stunnel means the client gave up during the handshake,
            // before any request byte was forwarded.
            EXPECT_EQ(backend.Connections(), 0) << tls.Log();
        }
    }
}

TEST_F(HttpsTest, UnreadableAuthorityFileIsNamed) {
    FakeServer backend(HttpReply("<status>OK</status>"), Mode::CloseAfterReply);
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), backend.Port());
    const std::string missing = "/nonexistent/authority.pem";
    const TConnectionSettings connection = To("https://" + tls.HostPort(), missing);
    const auto request = Check(connection);
    ExchangeThread thread(Host, *request, connection);
    thread.Run();
    // The path of the unreadable file is named at the end of the message.
    EXPECT_EQ(thread.Error, Cp("Не удается прочитать сертификат центра сертификации ") + missing);
    EXPECT_EQ(thread.Finished, 1);
    // The missing file ends the exchange before stunnel forwards anything to the backend.
    EXPECT_EQ(backend.Connections(), 0);
}

TEST_F(HttpsTest, StalledHandshakeEndsWithTheTimeout) {
    // Accepts the connection and never says a word.
    FakeServer silent(FakeServer::Script{{}, Mode::IgnoreRequest, 0});
    // Each pass makes one limit short and the other long, so either limit alone must end the
    // stalled handshake with TimedOut.
    for (const bool deadline : {false, true}) {
        SCOPED_TRACE(deadline ? "deadline" : "timeout");
        const TConnectionSettings connection = To("https://" + silent.HostPort(), Authority.CaFile());
        const auto request = Check(connection);
        ExchangeThread thread(Host, *request, connection);
        thread.TimeoutMs = deadline ? 60000 : 300;
        thread.DeadlineMs = deadline ? 400 : 300000;
        thread.Run();
        EXPECT_EQ(thread.Error, TimedOut);
        EXPECT_EQ(thread.Finished, 1);
        // A loose upper bound, checking that the short limit ended the wait and not something far
        // longer.
        EXPECT_LT(thread.Took, std::chrono::seconds(10));
    }
}

TEST_F(HttpsTest, SilenceAfterTheHandshakeEndsWithTheTimeout) {
    // The server's session tickets arrive at once and are no reply.
    FakeServer backend(FakeServer::Script{{}, Mode::NeverAnswer, 0});
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), backend.Port());
    const TConnectionSettings connection = To("https://" + tls.HostPort(), Authority.CaFile());
    const auto request = Check(connection);
    ExchangeThread thread(Host, *request, connection);
    thread.TimeoutMs = 500;
    thread.Run();
    EXPECT_EQ(thread.Error, TimedOut);
    EXPECT_EQ(thread.Finished, 1);
    EXPECT_LT(thread.Took, std::chrono::seconds(10));
    // The whole request arrived before the timeout ended the exchange.
    EXPECT_EQ(backend.Requests(), std::vector<std::string>{WireBytes(*request)});
}

// Only a separate name for the proxy cases. Its setup is the same as HttpsTest.
class HttpsProxyTest : public HttpsTest {};

TEST_F(HttpsProxyTest, TunnelThroughTinyproxyWithAndWithoutBasicAuth) {
    const std::string reply = HttpReply("<status>OK</status>");
    struct Case {
        const char* Name;
        std::string ProxyAuth; // tinyproxy's BasicAuth line
        std::string User;
        std::string Password;
        std::string Error; // tinyproxy's status line: 401 for a wrong password, 407 for none
    };
    // An empty Error means the CONNECT tunnel is accepted and the reply comes through it.
    // Otherwise the proxy's status line is reported after the fixed prefix.
    const std::vector<Case> cases = {
        {"no authorization", "", "", "", ""},
        {"basic authorization", "quorvel s3cret", "quorvel", "s3cret", ""},
        {"wrong password", "quorvel s3cret", "quorvel", "wrong",
         Cp("Прокси-сервер отказал в соединении: HTTP/1.0 401 Unauthorized")},
        {"no credentials", "quorvel s3cret", "", "",
         Cp("Прокси-сервер отказал в соединении: HTTP/1.0 407 Proxy Authentication Required")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer backend(reply, Mode::CloseAfterReply);
        // tinyproxy refuses destinations on its own address, so the terminator lives on 127.0.0.2.
        Stunnel tls(Authority.Issue("server", "IP:127.0.0.2"), backend.Port(), "127.0.0.2");
        TinyProxy proxy(c.ProxyAuth);
        const TConnectionSettings connection =
            proxy.Route(To("https://" + tls.HostPort(), Authority.CaFile()), c.User, c.Password);
        const auto request = Check(connection);
        ExchangeThread thread(Host, *request, connection);
        thread.Run();

        EXPECT_EQ(thread.Finished, 1);
        EXPECT_EQ(thread.Error, c.Error) << Cp1251ToUtf8(thread.Error) << proxy.Log();
        if (c.Error.empty()) {
            EXPECT_EQ(thread.ReplyText, reply);
            // The bytes the service gets carry no proxy headers: the password stays with the proxy.
            EXPECT_EQ(backend.Requests(), std::vector<std::string>{WireBytes(*request)});
            EXPECT_EQ(WireBytes(*request).find("Proxy-"), std::string::npos);
            EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
        } else {
            // When the proxy refuses the CONNECT, nothing reaches stunnel's backend.
            EXPECT_EQ(backend.Connections(), 0);
        }
    }
}

TEST_F(HttpsTest, ReferenceServiceStoresAnEntryPublishedOverHttps) {
    PhpService service;
    service.Admin({"add-user", "anna", "пароль"});
    // stunnel terminates TLS in front of the reference service's plain port.
    Stunnel tls(Authority.Issue("server", "IP:127.0.0.1"), service.Port());
    const TConnectionSettings connection = To("https://" + tls.HostPort(), Authority.CaFile());
    TRequest request(connection);
    request.AddField(ftText, "action", "dopost");
    request.AddField(ftText, "login", "anna");
    request.AddField(ftText, "password", Cp("пароль"));
    request.AddField(ftText, "title", Cp("По защищенному каналу"));
    request.AddField(ftText, "message", Cp("Текст"));
    request.AddField(ftText, "privatepost", "0");
    request.AddField(ftText, "time", "7-3-2004-9-5");
    request.AddField(ftText, "nocomment", "0");
    request.Build();
    ExchangeThread thread(Host, request, connection);
    thread.Run();

    EXPECT_EQ(thread.Error, "");
    EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "OK") << thread.ReplyText;
    // The raw listing is searched for the title's bytes to confirm that the entry was stored.
    EXPECT_NE(service.Admin({"--raw", "list-entries", "anna"}).find(Cp("По защищенному каналу")), std::string::npos);
}

} // namespace
