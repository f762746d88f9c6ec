#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/authority.h"
#include "support/exchangethread.h"
#include "support/tlsserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One "checkmessages" exchange with server over https, trusting caFile; inspect
// sees what the exchange left and the bytes of its request.
template <typename Inspect> void CheckOver(const TlsServer& server, const std::string& caFile, Inspect inspect) {
    SetServiceHost("https://" + server.HostPort());
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.CaFile = caFile;
    TRequest request(connection);
    request.AddField(ftText, "action", "checkmessages");
    request.Build();
    InlineHost host;
    ExchangeThread probe(host, request, connection);
    probe.TimeoutMs = 5000;
    probe.Run();
    inspect(probe, std::string(request.GetData(), static_cast<std::size_t>(request.GetSize())));
}

TEST(TlsEnding, ReplyIsTakenOnlyWhenItsFramingIsWholeOrCloseNotifyCame) {
    TestAuthority authority;
    const TestAuthority::Server server = authority.Issue("server", "IP:127.0.0.1");
    const std::string body = "<status>OK</status>" + std::string(40000, 'r');
    const std::string length = std::to_string(body.size());
    const std::string cut = Cp("Защищенное соединение с сервером прервано");
    // A path that forges the end of the TCP stream cuts the reply between records:
    // without close_notify only the reply's own framing can say that it is whole.
    struct Case {
        const char* Name;
        std::string Reply;
        TlsServer::End End;
        std::string Error; // the start of it
    };
    const std::vector<Case> cases = {
        {"no length, close_notify", "HTTP/1.0 200 OK\r\n\r\n" + body, TlsServer::End::CloseNotify, ""},
        {"no length, no close_notify", "HTTP/1.0 200 OK\r\n\r\n" + body, TlsServer::End::NoCloseNotify, cut},
        {"whole Content-Length, no close_notify", "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body,
         TlsServer::End::NoCloseNotify, ""},
        {"short of its Content-Length, no close_notify", "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n" + body,
         TlsServer::End::NoCloseNotify, cut},
        {"short of its Content-Length, close_notify", "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n" + body,
         TlsServer::End::CloseNotify, ""},
        {"last chunk read, no close_notify",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n<status>OK</status>\r\n0\r\n\r\n",
         TlsServer::End::NoCloseNotify, ""},
        {"last chunk missing, no close_notify",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n<status>OK</status>\r\n",
         TlsServer::End::NoCloseNotify, cut},
        {"record cut short", "HTTP/1.0 200 OK\r\n\r\n" + body, TlsServer::End::CutRecord, cut},
    };
    const std::string savedHost = ServiceHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TlsServer tls(server.Cert, server.Key, c.Reply, c.End);
        CheckOver(tls, authority.CaFile(), [&](const ExchangeThread& probe, const std::string& request) {
            EXPECT_EQ(probe.Error.substr(0, c.Error.size()), c.Error) << Cp1251ToUtf8(probe.Error);
            EXPECT_EQ(probe.Finished, 1);
            if (c.Error.empty()) {
                EXPECT_EQ(ReadTag(probe.ReplyText, "status"), "OK");
            } else {
                EXPECT_TRUE(probe.BufferNullAfterFailure);
            }
            EXPECT_EQ(tls.Request(), request);
        });
    }
    SetServiceHost(savedHost);
}

TEST(TlsEnding, ServerGoneDuringTheUploadFailsTheExchangeNotTheProgram) {
    TestAuthority authority;
    const TestAuthority::Server server = authority.Issue("server", "IP:127.0.0.1");
    TempDir dir;
    WriteAll(dir.File("big.gif"), std::string(16u * 1024 * 1024, 'g'));
    TlsServer tls(server.Cert, server.Key, "", TlsServer::End::DropRequest);
    const std::string savedHost = ServiceHost();
    SetServiceHost("https://" + tls.HostPort());
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.CaFile = authority.CaFile();
    TRequest request(connection);
    request.AddField(ftFile, "attachment", dir.File("big.gif"));
    request.Build();
    InlineHost host;
    ExchangeThread probe(host, request, connection);
    probe.TimeoutMs = 5000;
    probe.Run();
    SetServiceHost(savedHost);

    // Still running: the broken pipe is an error of this exchange only.
    EXPECT_NE(probe.Error, "");
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_TRUE(probe.BufferNullAfterFailure);
}

// Exchanges of one run resume the TLS session of the one before on the same host
// and port, under the same authorities; anything else shakes hands anew.
TEST(TlsSessions, ResumedOnlyOnTheSameRouteUnderTheSameAuthorities) {
    TestAuthority authority;
    const TestAuthority::Server server = authority.Issue("server", "IP:127.0.0.1");
    TempDir copy;
    const std::string sameAuthorityElsewhere = copy.File("ca.pem");
    WriteAll(sameAuthorityElsewhere, ReadAll(authority.CaFile()));
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n<status>OK</status>";
    const std::string savedHost = ServiceHost();
    for (const int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
        SCOPED_TRACE(version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
        TlsServer first(server.Cert, server.Key, reply, TlsServer::End::CloseNotify, 4, version);
        TlsServer second(server.Cert, server.Key, reply, TlsServer::End::CloseNotify, 1, version);
        // A fresh context for each round: the authority's file under a name of its own.
        const std::string caFile = copy.File("ca-" + std::to_string(version) + ".pem");
        WriteAll(caFile, ReadAll(authority.CaFile()));
        const auto exchange = [](const TlsServer& tls, const std::string& trusted) {
            CheckOver(tls, trusted, [](const ExchangeThread& probe, const std::string&) {
                EXPECT_EQ(probe.Error, "") << Cp1251ToUtf8(probe.Error);
                EXPECT_EQ(ReadTag(probe.ReplyText, "status"), "OK");
            });
        };
        exchange(first, caFile);                 // a full handshake
        exchange(first, caFile);                 // resumed
        exchange(first, sameAuthorityElsewhere); // another authority file: its own sessions
        exchange(second, caFile);                // another port
        exchange(first, caFile);                 // resumed again: a TLS 1.3 ticket is renewed on each use

        const std::vector<TlsServer::Handshake> seen = first.Handshakes();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_FALSE(seen[0].Offered);
        EXPECT_TRUE(seen[1].Offered);
        EXPECT_TRUE(seen[1].Resumed);
        EXPECT_FALSE(seen[2].Offered);
        EXPECT_TRUE(seen[3].Offered);
        EXPECT_TRUE(seen[3].Resumed);
        ASSERT_EQ(second.Handshakes().size(), 1u);
        EXPECT_FALSE(second.Handshakes()[0].Offered);
    }
    SetServiceHost(savedHost);
}

} // namespace
