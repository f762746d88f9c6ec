#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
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

TEST(TlsEnding, ReplyEndsWithOrWithoutCloseNotifyButNotInsideARecord) {
    TestAuthority authority;
    const TestAuthority::Server server = authority.Issue("server", "IP:127.0.0.1");
    // No length: the reply ends where the connection does.
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\n<status>OK</status>" + std::string(40000, 'r');
    struct Case {
        const char* Name;
        TlsServer::End End;
        std::string Error; // the start of it
    };
    const std::vector<Case> cases = {
        {"close_notify", TlsServer::End::CloseNotify, ""},
        {"no close_notify", TlsServer::End::NoCloseNotify, ""},
        {"record cut short", TlsServer::End::CutRecord, Cp("Защищенное соединение с сервером прервано")},
    };
    const std::string savedHost = ServiceHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TlsServer tls(server.Cert, server.Key, reply, c.End);
        SetServiceHost("https://" + tls.HostPort());
        TConnectionSettings connection = TConnectionSettings::Direct();
        connection.CaFile = authority.CaFile();
        TRequest request(connection);
        request.AddField(ftText, "action", "checkmessages");
        request.Build();
        InlineHost host;
        ExchangeThread probe(host, request, connection);
        probe.TimeoutMs = 5000;
        probe.Run();

        EXPECT_EQ(probe.Error.substr(0, c.Error.size()), c.Error) << Cp1251ToUtf8(probe.Error);
        EXPECT_EQ(probe.Finished, 1);
        if (c.Error.empty()) {
            EXPECT_EQ(probe.ReplyText, reply);
        } else {
            EXPECT_TRUE(probe.BufferNullAfterFailure);
        }
        EXPECT_EQ(tls.Request(), std::string(request.GetData(), static_cast<std::size_t>(request.GetSize())));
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

} // namespace
