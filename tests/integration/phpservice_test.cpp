/*
 * Drives the service that PhpService wraps, setting up users and friendships through Admin and
 * talking to it over a plain TCP socket with the exact bytes a client sends. ClientRequest builds
 * the multipart POST, Exchange sends it on a fresh connection and gathers the whole reply, and
 * Element picks tag values out of that reply. The tests cover a friend list with a right and a
 * wrong password, seeding twice, an Admin failure, and what the destructor leaves behind.
 */
#include "support/phpservice.h"

#include "core/text/cp1251.h"

#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kBoundary = "---------------------------7d26a39905fe";

// The bytes the client sends: text parts, the closing delimiter with no line break, one counted zero byte.
std::string ClientRequest(const std::string& hostPort, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // The closing delimiter ends with "--" and no CRLF, as the client sends it.
    body += "--" + kBoundary + "--";
    return "POST /journal_client3.0.php HTTP/1.1\r\n"
           "Accept: text/plain\r\n"
           "Content-type: multipart/form-data; boundary=" +
           kBoundary +
           "\r\n"
           "Accept-Charset: windows-1251\r\n"
           "Accept-Language: ru\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Q312461)\r\n"
           "Host: " +
           hostPort + "\r\nContent-length: " + std::to_string(body.size() + 1) + "\r\n\r\n" + body +
           std::string(1, '\0');
}

// One connection: write everything, read until the server closes.
std::string Exchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // A 20-second receive timeout makes a silent server end the read loop with recv returning -1,
    // which is reported below instead of hanging the test.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    // send may write only part of the request, so the loop resumes from the sent offset;
    // MSG_NOSIGNAL turns a closed peer into an error rather than a SIGPIPE that would end the test
    // process.
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("send failed");
        }
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    ssize_t n;
    // Reading stops when recv returns 0, meaning the server closed, or returns -1 on an error or
    // timeout.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0)
        throw std::runtime_error("no reply within 20 s");
    return reply;
}

// The value of the first <name>…</name>, as the client reads it.
std::string Element(const std::string& text, const std::string& name) {
    size_t open = text.find("<" + name + ">");
    size_t close = text.find("</" + name + ">");
    // Only the first opening and first closing tag count, so repeated or nested names are not told
    // apart. A closing tag that comes before the opening one, or with no content between them,
    // gives an empty string.
    if (open == std::string::npos || close == std::string::npos || close <= open + name.size() + 2)
        return {};
    size_t start = open + name.size() + 2;
    return text.substr(start, close - start);
}

TEST(PhpServiceTest, AnswersARawClientPost) {
    PhpService service;
    EXPECT_EQ(service.HostPort(), "127.0.0.1:" + std::to_string(service.Port()));
    service.Admin({"add-user", "anna", "secret"});
    service.Admin({"add-user", "борис", "пароль"});
    service.Admin({"befriend", "anna", "борис"});

    std::string reply =
        Exchange(service.Port(), ClientRequest(service.HostPort(),
                                               {{"action", "getfriends"}, {"login", "anna"}, {"password", "secret"}}));
    EXPECT_EQ(Element(reply, "status"), "ok") << reply;
    std::string friends = Element(reply, "friends");
    EXPECT_EQ(Element(friends, "count"), "1");
    EXPECT_EQ(Element(Element(friends, "friend1"), "name"), Cp("борис"));

    std::string refused =
        Exchange(service.Port(), ClientRequest(service.HostPort(),
                                               {{"action", "getfriends"}, {"login", "anna"}, {"password", "wrong"}}));
    EXPECT_NE(Element(refused, "status"), "ok");
    EXPECT_FALSE(Element(refused, "error").empty());
}

TEST(PhpServiceTest, SeedsDemoDataOnceAndReportsLetters) {
    PhpService service;
    // The second Seed must succeed as well; each demo login is then expected in the user list.
    service.Seed();
    service.Seed();
    std::string users = service.Admin({"list-users"});
    for (const char* login : {"login=anna", "login=boris", "login=vera"})
        EXPECT_NE(users.find(login), std::string::npos) << users;

    std::string reply = Exchange(
        service.Port(),
        ClientRequest(service.HostPort(),
                      {{"action", "checkmessages"}, {"login", "anna"}, {"password", "anna"}, {"checkkmail", "1"}}));
    // The kmail block sits inside body, so the lookup goes through both levels.
    std::string kmail = Element(Element(reply, "body"), "kmail");
    EXPECT_EQ(Element(kmail, "count"), "2") << reply;
    EXPECT_EQ(Element(Element(kmail, "message1"), "title"), Cp("Встреча"));
}

TEST(PhpServiceTest, AdminFailureThrowsWithItsMessage) {
    PhpService service;
    try {
        service.Admin({"befriend", "nobody", "anna"});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nobody"), std::string::npos) << e.what();
    }
}

TEST(PhpServiceTest, DestructorStopsTheServerAndRemovesItsFolder) {
    std::string folder;
    int port = 0;
    {
        PhpService service;
        // The grandparent of DbPath is taken as the service's folder and kept, so it can be
        // checked once the service is gone.
        folder = std::filesystem::path(service.DbPath()).parent_path().parent_path();
        port = service.Port();
        service.Admin({"list-users"});
        ASSERT_TRUE(std::filesystem::exists(service.DbPath()));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // With the server stopped, Exchange must fail, and every failure in Exchange is thrown as a
    // runtime_error.
    EXPECT_THROW(Exchange(port, ClientRequest("127.0.0.1", {})), std::runtime_error);
}

} // namespace
