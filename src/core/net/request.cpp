#include "core/net/request.h"

#include "core/error.h"
#include "core/net/base64.h"
#include "core/net/connection.h"
#include "core/text/cp1251.h"
#include "core/text/pathtext.h"
#include "core/text/wipe.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

const char* const Boundary = "---------------------------7d26a39905fe";

namespace {

const char* const Crlf = "\r\n";
const char* const LengthPlaceholder = "%d";

// Closes the descriptor on every way out.
class FileHandle {
public:
    explicit FileHandle(int fd)
        : Fd(fd) {}
    ~FileHandle() {
        if (Fd >= 0)
            ::close(Fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// Paths are file system bytes (UTF-8 on Linux); what goes into a message or onto
// the wire is windows-1251 like every other text.
std::string WireFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return PathToText(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Reads the whole file; a short read, an empty file or anything that is not a
// regular file counts as unreadable.
std::string ReadWholeFile(const std::string& path) {
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw Exception(Cp("Ошибка открытия файла") + PathToText(path));
    FileHandle file(fd);

    const std::string unreadable = Cp("Не удается прочитать файл");
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Exception(unreadable);
    if (S_ISDIR(st.st_mode))
        throw Exception(Cp("Ошибка открытия файла") + PathToText(path));
    // A pipe or a device has no size to read "whole".
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > std::numeric_limits<std::int32_t>::max() - 1024)
        throw Exception(unreadable);

    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Exception(unreadable);
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace

bool IsSendableFileName(const std::string& path) {
    return WireFileName(path).find_first_of("\"\r\n") == std::string::npos;
}

std::string UnsendableFileNameText(const std::string& path) {
    std::string shown;
    for (const char c : WireFileName(path))
        shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return Cp("Имя файла '") + shown +
           Cp("' содержит кавычку или перевод строки, и такой файл нельзя вложить. Переименуйте файл");
}

TRequestField::TRequestField(std::uint8_t kind, const std::string& name, const std::string& value) {
    const std::string delimiter = std::string("--") + Boundary + Crlf;
    switch (kind) {
    case ftText:
        Data.reserve(88 + name.size() + value.size());
        Data += delimiter;
        Data += "content-disposition: form-data; name=\"" + name + "\"" + Crlf;
        Data += Crlf;
        Data += value;
        Data += Crlf;
        break;
    case ftFile: {
        if (!IsSendableFileName(value))
            throw Exception(UnsendableFileNameText(value));
        const std::string bytes = ReadWholeFile(value);
        const std::string fileName = WireFileName(value);
        Data.reserve(126 + name.size() + fileName.size() + bytes.size());
        Data += delimiter;
        Data += "Content-disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"" + Crlf;
        Data += std::string("Content-type: image/gif") + Crlf;
        Data += Crlf;
        Data += bytes;
        Data += Crlf;
        break;
    }
    default:
        throw Exception("Unknown field type!");
    }
    // The boundary is fixed, so a name, value, file name or file that holds the
    // delimiter would end this part early and let its sender add fields of their
    // own (a forged "touser", say). Such a part is refused, never sent. The parser
    // on the other side finds the delimiter after a bare LF too, so the rule is
    // the delimiter anywhere.
    if (Data.find(std::string("--") + Boundary, delimiter.size()) != std::string::npos) {
        Wipe(Data);
        throw Exception(Cp("Текст содержит служебную строку и не может быть отправлен"));
    }
}

TRequestField::~TRequestField() {
    Wipe(Data);
}

TRequest::~TRequest() {
    Wipe(Data);
    Wipe(Head);
    Wipe(HeadTemplate);
}

TRequest::TRequest() {
    Prepare(TConnectionSettings::Direct());
}

TRequest::TRequest(const TConnectionSettings& connection) {
    Prepare(connection);
}

void TRequest::Prepare(const TConnectionSettings& connection) {
    Tail = std::string("--") + Boundary + "--";
    BodySize = static_cast<std::int32_t>(Tail.size());

    Head = std::string("POST /journal_client3.0.php HTTP/1.1") + Crlf;
    Head += std::string("Accept: text/plain") + Crlf;
    Head += std::string("Content-type: multipart/form-data; boundary=") + Boundary + Crlf;
    Head += std::string("Accept-Charset: windows-1251") + Crlf;
    Head += std::string("Accept-Language: ru") + Crlf;
    Head += std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Q312461)") + Crlf;
    Head += "Host: " + connection.Service.HostHeader + Crlf;
    Head += "Content-length: ";
    PlaceholderPos = Head.size();
    Head += LengthPlaceholder;
    Head += Crlf;
    // Through a tunnel to an https service the proxy never reads the request: its
    // headers go on the CONNECT, and the proxy password never reaches the service.
    if (connection.UseProxy && !connection.Service.Secure) {
        Head += std::string("Proxy-Connection: Keep-Alive") + Crlf;
        if (connection.ProxyAuth) {
            std::string credentials = connection.ProxyUser + ":" + connection.ProxyPassword;
            const WipeOnExit wipeCredentials(credentials);
            std::string encoded = Base64Encode(credentials);
            const WipeOnExit wipeEncoded(encoded);
            Head += "Proxy-Authorization: Basic ";
            Head += encoded;
            Head += Crlf;
        }
    }
    HeadTemplate = Head;
}

void TRequest::AddField(std::uint8_t kind, const std::string& name, const std::string& value) {
    TRequestField field(kind, name, value);
    if (static_cast<std::int64_t>(BodySize) + field.Size() > std::numeric_limits<std::int32_t>::max() - 1024)
        throw Exception("Request too large");
    Fields.push_back(std::move(field));
    BodySize += Fields.back().Size();
}

int TRequest::Build() {
    // Formatted from the template each time, so a second Build gives the same bytes.
    Wipe(Head);
    Head.reserve(HeadTemplate.size() + 16);
    Head += HeadTemplate;
    Head.replace(PlaceholderPos, 2, std::to_string(static_cast<std::int64_t>(BodySize) + 1));
    Head += Crlf;

    Wipe(Data);
    Data.reserve(Head.size() + static_cast<std::size_t>(BodySize) + 1);
    Data += Head;
    for (const TRequestField& field : Fields)
        Data += field.Data;
    Data += Tail;
    Data += '\0';
    DataSize = static_cast<std::int32_t>(Head.size()) + BodySize + 1;
    return DataSize;
}
