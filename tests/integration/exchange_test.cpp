/*
 * Builds a "dopost" request for anna with Cyrillic texts, an empty field and a binary GIF
 * attachment, and runs it on an ExchangeThread against a local PhpService, either directly or
 * through a tinyproxy. Each test points the process-wide service host at its own service with
 * SetServiceHost, and the fixture puts the old host back in TearDown. What the service stored is
 * read back with its admin tool in --raw mode: Entries splits the listing into lines, ParseRecord
 * splits each line into fields, and ExpectStored compares every field plus the attachment's size
 * and sha1sum with what was sent.
 */
#include "core/error.h"
#include "core/net/http.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"

#include "support/exchangethread.h"
#include "support/phpservice.h"
#include "support/tempdir.h"
#include "support/tinyproxy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One exchange on a worker thread, as the program's threads make it.
// One record of an admin.php --raw listing: key=value pairs, tab separated, escaped.
std::map<std::string, std::string> ParseRecord(const std::string& line) {
    std::map<std::string, std::string> record;
    std::size_t start = 0;
    // The test is <= rather than < so that a field after a final tab is still visited. An empty
    // line yields one empty pair with no '=', so it gives an empty map.
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos)
            end = line.size();
        const std::string pair = line.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        std::string value;
        // When there is no '=', eq + 1 wraps to 0, but the eq != npos test stops the loop before
        // anything is read.
        for (std::size_t i = eq + 1; eq != std::string::npos && i < pair.size(); ++i) {
            // A backslash that is the last character of a pair has nothing to escape, so it is
            // kept as it is.
            if (pair[i] != '\\' || i + 1 == pair.size()) {
                value += pair[i];
                continue;
            }
            const char code = pair[++i];
            // For example, a\tb becomes 'a', a tab and 'b'. Any other escaped character, including
            // a second backslash, stands for itself, so a doubled backslash gives one backslash.
            value += code == 't' ? '\t' : code == 'r' ? '\r' : code == 'n' ? '\n' : code;
        }
        // Pairs without '=' are dropped. If a key repeats, the last value wins.
        if (eq != std::string::npos)
            record[pair.substr(0, eq)] = value;
        // After the last field, end equals line.size(), so start becomes size + 1 and the loop
        // ends.
        start = end + 1;
    }
    return record;
}

std::vector<std::map<std::string, std::string>> Entries(const PhpService& service, const std::string& login) {
    std::vector<std::map<std::string, std::string>> entries;
    const std::string listing = service.Admin({"--raw", "list-entries", login});
    std::size_t start = 0;
    // Only lines ending in '\n' become entries. A trailing line without a newline is ignored, and
    // an empty listing yields no entries.
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
        entries.push_back(ParseRecord(listing.substr(start, end - start)));
    return entries;
}

std::string Sha1Of(const std::string& path) {
    std::string digest;
    // sha1sum prints the 40 hex digits of the digest first, and substr keeps just those. If popen
    // fails or prints nothing, the result is empty.
    if (std::FILE* pipe = ::popen(("sha1sum '" + path + "'").c_str(), "r")) {
        char buffer[128];
        if (std::fgets(buffer, sizeof buffer, pipe))
            digest = std::string(buffer).substr(0, 40);
        ::pclose(pipe);
    }
    return digest;
}

// A small GIF with every byte value and CR LF pairs inside it.
std::string Picture() {
    const char header[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00";
    // sizeof counts the literal's terminating NUL, which is dropped. The explicit length also
    // keeps the zero bytes inside the header, where a plain conversion would stop.
    std::string bytes(header, sizeof header - 1);
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // Line ends and a leading "--" inside the file data: the stored size and sha1 only match if
    // the body carried them unchanged.
    bytes += "\r\n\r\n--\r\n";
    // The two-argument constructor is needed so the zero byte is kept rather than ending the
    // string.
    bytes += std::string("\x00\x3b", 2);
    return bytes;
}

class ExchangeIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before any test calls SetServiceHost, so that one test's service address cannot
        // leak into the next.
        SavedHost = ServiceHost();
        WriteAll(Dir.File("photo.gif"), Picture());
    }
    void TearDown() override { SetServiceHost(SavedHost); }

    // A "dopost" of anna with Cyrillic texts, an empty value and the picture.
    std::unique_ptr<TRequest> Post(const TConnectionSettings& connection = TConnectionSettings::Direct()) {
        // All AddField calls must come before Build. The tests that read the built bytes do so
        // only afterwards.
        auto request = std::make_unique<TRequest>(connection);
        request->AddField(ftText, "action", "dopost");
        request->AddField(ftText, "login", "anna");
        request->AddField(ftText, "password", Cp("пароль"));
        request->AddField(ftText, "title", Title);
        request->AddField(ftText, "message", Message);
        request->AddField(ftText, "privatepost", "1");
        // ExpectStored expects nocomment to be "0", so the service reads this empty value as 0.
        request->AddField(ftText, "nocomment", "");
        request->AddField(ftText, "time", "7-3-2004-9-5");
        request->AddField(ftFile, "attachment", Dir.File("photo.gif"));
        request->Build();
        return request;
    }

    void ExpectStored(const PhpService& service) {
        const auto entries = Entries(service, "anna");
        // ASSERT ends the test here when the count differs, so entries[0] and the at() calls below
        // never run on an empty list.
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries[0];
        EXPECT_EQ(entry.at("title"), Title);
        EXPECT_EQ(entry.at("text"), Message);
        EXPECT_EQ(entry.at("private"), "1");
        EXPECT_EQ(entry.at("nocomment"), "0");
        EXPECT_EQ(entry.at("time"), "7-3-2004-9-5");
        EXPECT_EQ(entry.at("attachment"), "photo.gif");
        // Picture() is rebuilt here and is the same bytes that SetUp wrote to photo.gif.
        EXPECT_EQ(entry.at("size"), std::to_string(Picture().size()));
        EXPECT_EQ(entry.at("sha1"), Sha1Of(Dir.File("photo.gif")));
    }

    const std::string Title = Cp("Заголовок «проверка» ёЁ №1");
    // CR LF, a tab and a backslash are all escaped by the --raw listing. The text check below
    // holds only if ParseRecord undoes each of them.
    const std::string Message = Cp("Первая строка\r\nвторая строка: [B]жирный[/B]\tи табуляция \\ конец");

    TempDir Dir;
    InlineHost Host;
    std::string SavedHost;
};

TEST_F(ExchangeIntegrationTest, ServiceReadsBackEveryFieldOfADirectExchange) {
    PhpService service;
    // Registered with the same password that Post sends, so the service accepts the post.
    service.Admin({"add-user", "anna", "пароль"});
    SetServiceHost(service.HostPort());
    auto request = Post();
    ExchangeThread thread(Host, *request);
    thread.Run();

    // An empty Error means the exchange itself completed; the service's own verdict is carried in
    // the reply's status tag.
    EXPECT_EQ(thread.Error, "");
    EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "OK") << thread.ReplyText;
    // The thread reported its start once and its end once.
    EXPECT_EQ(thread.Started, 1);
    EXPECT_EQ(thread.Finished, 1);
    ExpectStored(service);
}

TEST_F(ExchangeIntegrationTest, ServiceRefusalArrivesAsItsErrorText) {
    PhpService service;
    // Registered with a different password than the one Post sends, so the service must refuse.
    service.Admin({"add-user", "anna", "другой"});
    SetServiceHost(service.HostPort());
    auto request = Post();
    ExchangeThread thread(Host, *request);
    thread.Run();

    // The refusal is not a transport error: Error stays empty and the reason arrives in the
    // reply's error tag.
    EXPECT_EQ(thread.Error, "");
    EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "error");
    EXPECT_EQ(ReadTag(thread.ReplyText, "error"), Cp("Неверный логин или пароль"));
    EXPECT_TRUE(Entries(service, "anna").empty());
}

TEST_F(ExchangeIntegrationTest, ExchangeThroughTinyproxyWithBasicAuth) {
    // tinyproxy refuses destinations on its own address, so the service lives on 127.0.0.2.
    PhpService service("127.0.0.2");
    service.Admin({"add-user", "anna", "пароль"});
    SetServiceHost(service.HostPort());
    TinyProxy proxy("quorvel s3cret");
    // Route adds the proxy and its credentials to the direct settings. The same settings go to
    // both the request and the thread.
    const TConnectionSettings connection = proxy.Route(TConnectionSettings::Direct(), "quorvel", "s3cret");
    auto request = Post(connection);
    ExchangeThread thread(Host, *request, connection);
    thread.Run();

    EXPECT_EQ(thread.Error, "");
    EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "OK") << thread.ReplyText << proxy.Log();
    EXPECT_EQ(thread.Finished, 1);
    ExpectStored(service);
    // The proxy's log shows the POST, which proves the request went through it rather than
    // straight to the service.
    EXPECT_NE(proxy.Log().find("POST /journal_client3.0.php"), std::string::npos) << proxy.Log();
}

TEST_F(ExchangeIntegrationTest, WrongProxyPasswordGivesTheProxyPageAndNothingIsStored) {
    PhpService service("127.0.0.2");
    service.Admin({"add-user", "anna", "пароль"});
    SetServiceHost(service.HostPort());
    TinyProxy proxy("quorvel s3cret");
    const TConnectionSettings connection = proxy.Route(TConnectionSettings::Direct(), "quorvel", "wrong");
    auto request = Post(connection);
    ExchangeThread thread(Host, *request, connection);
    thread.Run();

    EXPECT_EQ(thread.Error, "");
    // tinyproxy answers a path-only request with 401 (407 for an absolute one) and
    // resets the connection, as it leaves the request body unread.
    EXPECT_EQ(thread.ReplyText.rfind("HTTP/1.0 40", 0), 0u) << thread.ReplyText;
    EXPECT_NE(thread.ReplyText.find("Unauthorized"), std::string::npos) << thread.ReplyText;
    // The proxy's page has neither tag, so it cannot be mistaken for an answer from the service.
    EXPECT_EQ(ReadTag(thread.ReplyText, "status"), "");
    EXPECT_EQ(ReadTag(thread.ReplyText, "error"), "");
    EXPECT_EQ(thread.Finished, 1);
    EXPECT_TRUE(Entries(service, "anna").empty());
}

TEST_F(ExchangeIntegrationTest, ProxyThatIsNotRunningCannotBeReached) {
    int port;
    {
        // The proxy exists only to provide a port. Its scope ends before the exchange, so the port
        // is used after the proxy is gone.
        TinyProxy gone;
        port = gone.Port();
    }
    TConnectionSettings connection = TConnectionSettings::Direct();
    connection.UseProxy = true;
    connection.ProxyHost = "127.0.0.1";
    connection.ProxyPort = port;
    auto request = Post(connection);
    ExchangeThread thread(Host, *request, connection);
    thread.Run();

    // Failing to connect to the proxy arrives as this Error text, and the thread still reports
    // exactly one start and one finish.
    EXPECT_EQ(thread.Error,
              Cp("Не удается установить соединение.\r\nПроверьте, подключен ли Ваш компьютер к интернету"));
    EXPECT_EQ(thread.Started, 1);
    EXPECT_EQ(thread.Finished, 1);
}

} // namespace
