#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/request.h"
#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string Head = "POST /journal_client3.0.php HTTP/1.1\r\n"
                         "Accept: text/plain\r\n"
                         "Content-type: multipart/form-data; boundary=---------------------------7d26a39905fe\r\n"
                         "Accept-Charset: windows-1251\r\n"
                         "Accept-Language: ru\r\n"
                         "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Q312461)\r\n"
                         "Host: journal.example.org:8081\r\n";

const std::string Closing = std::string("-----------------------------7d26a39905fe--") + '\0';

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        SavedHost = ServiceHost();
        SetServiceHost("journal.example.org:8081");
    }
    void TearDown() override { SetServiceHost(SavedHost); }

    static TConnectionSettings Settings(bool useProxy, bool proxyAuth, const std::string& user,
                                        const std::string& password) {
        TConnectionSettings settings = TConnectionSettings::Direct();
        settings.UseProxy = useProxy;
        settings.ProxyAuth = proxyAuth;
        settings.ProxyUser = user;
        settings.ProxyPassword = password;
        return settings;
    }

    std::string Built(TRequest& request) {
        const int size = request.Build();
        EXPECT_EQ(size, request.GetSize());
        return std::string(request.GetData(), static_cast<std::size_t>(size));
    }

    void ExpectError(const std::string& message, const std::function<void()>& action) {
        try {
            action();
            ADD_FAILURE() << "no exception, expected " << Cp1251ToUtf8(message);
        } catch (const Exception& e) {
            EXPECT_EQ(Cp1251ToUtf8(message), Cp1251ToUtf8(e.what()));
        }
    }

    TempDir Dir;
    std::string SavedHost;
};

TEST_F(RequestTest, BuildsTheCheckRequestByteForByte) {
    TRequest request;
    request.AddField(ftText, "action", "checkmessages");
    request.AddField(ftText, "login", "anna");
    const std::string expected = Head +
                                 "Content-length: 248\r\n"
                                 "\r\n"
                                 "-----------------------------7d26a39905fe\r\n"
                                 "content-disposition: form-data; name=\"action\"\r\n"
                                 "\r\n"
                                 "checkmessages\r\n"
                                 "-----------------------------7d26a39905fe\r\n"
                                 "content-disposition: form-data; name=\"login\"\r\n"
                                 "\r\n"
                                 "anna\r\n" +
                                 Closing;
    EXPECT_EQ(expected, Built(request));
    EXPECT_EQ(static_cast<int>(expected.size()), request.DataSize);
    EXPECT_EQ(247, request.BodySize);
    ASSERT_EQ(2u, request.Fields.size());
    EXPECT_EQ(107, request.Fields.front().Size());
    EXPECT_EQ(97, request.Fields.back().Size());

    // Building again (or after nothing changed) gives the same bytes.
    EXPECT_EQ(expected, Built(request));
}

TEST_F(RequestTest, EmptyRequestCarriesOnlyTheClosingDelimiter) {
    TRequest request;
    EXPECT_EQ(43, request.BodySize);
    EXPECT_NE(std::string::npos, request.Head.find("Content-length: %d\r\n"));
    EXPECT_EQ(Head + "Content-length: 44\r\n\r\n" + Closing, Built(request));
}

TEST_F(RequestTest, TextValuesAreCopiedUnchanged) {
    // The boundary text itself (without the two hyphens of a delimiter), quotes,
    // line breaks and zero bytes go out as they are.
    const std::string value = std::string("---------------------------7d26a39905fe--\r\n\"\xe0\0", 47);
    const std::string cases[] = {"", value};
    for (const std::string& v : cases) {
        TRequestField field(ftText, "text", v);
        EXPECT_EQ("-----------------------------7d26a39905fe\r\n"
                  "content-disposition: form-data; name=\"text\"\r\n\r\n" +
                      v + "\r\n",
                  field.Data);
        EXPECT_EQ(static_cast<int>(88 + 4 + v.size()), field.Size());
    }
}

TEST_F(RequestTest, ProxyHeadersFollowTheSettings) {
    struct Case {
        bool UseProxy, ProxyAuth;
        std::string User, Password;
        std::string Headers;
    };
    const Case cases[] = {
        {false, false, "u", "p", ""},
        {false, true, "u", "p", ""},
        {true, false, "u", "p", "Proxy-Connection: Keep-Alive\r\n"},
        {true, true, "Aladdin", "open sesame",
         "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
        {true, true, "", "", "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic Og==\r\n"},
        {true, true, "u", "", "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic dTo=\r\n"},
        {true, true, "", "p", "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic OnA=\r\n"},
    };
    for (const Case& c : cases) {
        const TConnectionSettings settings = Settings(c.UseProxy, c.ProxyAuth, c.User, c.Password);
        TRequest request(settings);
        EXPECT_EQ(Head + "Content-length: 44\r\n" + c.Headers + "\r\n" + Closing, Built(request))
            << c.UseProxy << c.ProxyAuth << " " << c.User << ":" << c.Password;
    }
}

TEST_F(RequestTest, DefaultConstructorGoesToTheCurrentServiceWithoutProxy) {
    TRequest direct;
    EXPECT_EQ(Head + "Content-length: 44\r\n\r\n" + Closing, Built(direct));
}

TEST_F(RequestTest, HttpsServiceKeepsTheBytesAndSendsNoProxyHeadersInsideTheTunnel) {
    struct Case {
        const char* Service;
        bool UseProxy;
        std::string Host;
        std::string ProxyHeaders;
    };
    const std::vector<Case> cases = {
        {"https://journal.example.org:8081", false, "journal.example.org:8081", ""},
        {"HTTPS://journal.example.org:8081/", false, "journal.example.org:8081", ""},
        // The proxy reads the CONNECT, never the request: its password stays off the service.
        {"https://journal.example.org:8081", true, "journal.example.org:8081", ""},
        {"https://journal.example.org", true, "journal.example.org", ""},
        {"http://journal.example.org:8081", true, "journal.example.org:8081",
         "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic dTpw\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Service);
        SetServiceHost(c.Service);
        TRequest request(Settings(c.UseProxy, true, "u", "p"));
        std::string expected = Head;
        expected.replace(expected.find("journal.example.org:8081"), 24, c.Host);
        EXPECT_EQ(expected + "Content-length: 44\r\n" + c.ProxyHeaders + "\r\n" + Closing, Built(request));
    }
}

TEST_F(RequestTest, FileFieldSendsTheNameAndTheBytes) {
    MakeFolders(Dir.File("pics/sub"));
    const std::string path = Dir.File("pics/sub/photo 1.gif");
    const std::string bytes = std::string("GIF89a\0\x01\xff\r\n\0", 12) + std::string(5000, '\x80');
    WriteAll(path, bytes);

    TRequest request;
    request.AddField(ftText, "action", "dopost");
    request.AddField(ftFile, "attachment", path);
    const std::string part = "-----------------------------7d26a39905fe\r\n"
                             "Content-disposition: form-data; name=\"attachment\"; filename=\"photo 1.gif\"\r\n"
                             "Content-type: image/gif\r\n"
                             "\r\n" +
                             bytes + "\r\n";
    EXPECT_EQ(static_cast<int>(126 + 10 + 11 + bytes.size()), static_cast<int>(part.size()));
    EXPECT_EQ(part, request.Fields.back().Data);

    const std::string body = "-----------------------------7d26a39905fe\r\n"
                             "content-disposition: form-data; name=\"action\"\r\n\r\ndopost\r\n" +
                             part + Closing;
    EXPECT_EQ(Head + "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body, Built(request));
}

// File names on disk are UTF-8; on the wire, like every text, windows-1251.
TEST_F(RequestTest, FileNameGoesOutInWindows1251) {
    const std::string path = Dir.File("фото.gif");
    WriteAll(path, "GIF89a");
    TRequest request;
    request.AddField(ftFile, "attachment", path);
    EXPECT_NE(std::string::npos, request.Fields.back().Data.find("filename=\"" + Cp("фото.gif") + "\""));
    const std::string missing = Dir.File("нет.gif");
    ExpectError(Cp("Ошибка открытия файла") + Cp(missing), [&] { request.AddField(ftFile, "a", missing); });

    // A name another program stored in windows-1251 is already in the wire's code.
    const std::string cp1251 = Dir.File(Cp("снимок.gif"));
    WriteAll(cp1251, "GIF89a");
    request.AddField(ftFile, "attachment", cp1251);
    EXPECT_NE(std::string::npos, request.Fields.back().Data.find("filename=\"" + Cp("снимок.gif") + "\""));
    const std::string missingCp1251 = Dir.File(Cp("нет.gif"));
    ExpectError(Cp("Ошибка открытия файла") + Cp(missing), [&] { request.AddField(ftFile, "a", missingCp1251); });
}

// A name is written inside filename="...": a quote, CR or LF there would end it
// early and let the rest forge headers of the part (another name, a length).
TEST_F(RequestTest, FileNamesThatCouldForgeHeadersAreRefusedBeforeTheFileIsRead) {
    struct Case {
        std::string Name;
        std::string Shown; // as the refusal names it; empty: sent as it is
    };
    const std::vector<Case> cases = {
        {"c\"; name=\"touser\".gif", "c\"; name=\"touser\".gif"},
        {"c.gif\r\nContent-type: text", "c.gif\\r\\nContent-type: text"},
        {"line\nbreak.gif", "line\\nbreak.gif"},
        {"cr\r.gif", "cr\\r.gif"},
        {"it's; a=b <ok> .gif", ""},
        {"tab\there.gif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.File(c.Name);
        WriteAll(path, "GIF89a");
        EXPECT_EQ(c.Shown.empty(), IsSendableFileName(path));
        TRequest request;
        if (c.Shown.empty()) {
            request.AddField(ftFile, "attachment", path);
            EXPECT_NE(std::string::npos, request.Fields.back().Data.find("filename=\"" + c.Name + "\"\r\n"));
            continue;
        }
        const std::string refusal = Cp("Имя файла '") + c.Shown +
                                    Cp("' содержит кавычку или перевод строки, и такой файл нельзя вложить. "
                                       "Переименуйте файл");
        EXPECT_EQ(refusal, UnsendableFileNameText(path));
        ExpectError(refusal, [&] { request.AddField(ftFile, "attachment", path); });
        EXPECT_TRUE(request.Fields.empty());
        // Refused for the name alone: a missing file with such a name is refused the same way.
        const std::string missing = Dir.File("missing " + c.Name);
        ExpectError(UnsendableFileNameText(missing), [&] { request.AddField(ftFile, "attachment", missing); });
    }
}

TEST_F(RequestTest, FailedFieldsLeaveTheRequestAsItWas) {
    const std::string empty = Dir.File("empty.gif");
    WriteAll(empty, "");
    const std::string missing = Dir.File("no such.gif");
    const std::string folder = Dir.File("folder");
    MakeFolders(folder);
    const std::string fifo = Dir.File("pipe.gif"); // no writer: opening must not wait for one
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    TRequest request;
    request.AddField(ftText, "action", "dopost");
    const std::string before = request.Fields.back().Data;

    ExpectError("Unknown field type!", [&] { request.AddField(2, "x", "y"); });
    ExpectError(Cp("Ошибка открытия файла") + missing, [&] { request.AddField(ftFile, "attachment", missing); });
    ExpectError(Cp("Ошибка открытия файла") + folder, [&] { request.AddField(ftFile, "attachment", folder); });
    ExpectError(Cp("Не удается прочитать файл"), [&] { request.AddField(ftFile, "attachment", empty); });
    ExpectError(Cp("Не удается прочитать файл"), [&] { request.AddField(ftFile, "attachment", fifo); });

    ASSERT_EQ(1u, request.Fields.size());
    EXPECT_EQ(before, request.Fields.back().Data);
    EXPECT_EQ(43 + 100, request.BodySize);
}

// A part that holds the delimiter would end early on the server and let the
// text add fields of its own; it is refused and the request keeps what it had.
TEST_F(RequestTest, PartsHoldingTheDelimiterAreRefused) {
    const std::string delimiter = "-----------------------------7d26a39905fe";
    const std::string refused = Cp("Текст содержит служебную строку и не может быть отправлен");
    struct Case {
        std::string Value;
        bool Refused;
    };
    const Case cases[] = {
        {delimiter, true},
        {"hi\r\n" + delimiter + "\r\ncontent-disposition: form-data; name=\"touser\"\r\n\r\nboris", true},
        {"hi\n" + delimiter + "\nx", true}, // a bare LF ends a part on the server too
        {"x" + delimiter + "--", true},
        {"----" + delimiter, true},
        {delimiter.substr(1), false},                       // one hyphen short
        {delimiter.substr(0, delimiter.size() - 1), false}, // one digit short
        {"--" + std::string("---------------------------7D26A39905FE"), false},
        {"-- " + delimiter.substr(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        TRequest request;
        request.AddField(ftText, "action", "kmailsend");
        if (c.Refused) {
            ExpectError(refused, [&] { request.AddField(ftText, "message", c.Value); });
            EXPECT_EQ(1u, request.Fields.size());
            EXPECT_EQ(43 + request.Fields.front().Size(), request.BodySize);
        } else {
            request.AddField(ftText, "message", c.Value);
            EXPECT_EQ(2u, request.Fields.size());
        }
    }

    // An attachment that holds it, or a file name that does.
    const std::string inside = Dir.File("inside.gif");
    WriteAll(inside, std::string("GIF89a\0") + delimiter + "\r\n");
    const std::string named = Dir.File(delimiter + ".gif");
    WriteAll(named, "GIF89a");
    for (const std::string& path : {inside, named}) {
        SCOPED_TRACE(path);
        TRequest request;
        ExpectError(refused, [&] { request.AddField(ftFile, "attachment", path); });
        EXPECT_TRUE(request.Fields.empty());
    }
}

TEST_F(RequestTest, UnreadableFileFails) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const std::string locked = Dir.File("locked.gif");
    WriteAll(locked, "GIF");
    ::chmod(locked.c_str(), 0);
    ExpectError(Cp("Ошибка открытия файла") + locked, [&] { TRequestField(ftFile, "attachment", locked); });
}

} // namespace
