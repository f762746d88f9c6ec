#pragma once

#include <cstdint>
#include <list>
#include <string>

struct TConnectionSettings;

// The multipart boundary; fixed, never generated.
extern const char* const Boundary;

enum TFieldType : std::uint8_t { ftText = 0, ftFile = 1 };

// True when the file name sent for path (its last component) can stand inside
// filename="...": a '"', CR or LF would end the name or its header line there and
// let the rest of the name forge headers of the part.
bool IsSendableFileName(const std::string& path);
// The refusal of such a name, naming the file (its CR and LF shown as \r, \n).
std::string UnsendableFileNameText(const std::string& path);

// One serialized part of the body. For ftFile, value is a path whose file is read
// whole at construction; only its last component is sent as the file name.
class TRequestField {
public:
    // Raises "Unknown field type!", UnsendableFileNameText, "Ошибка открытия файла" + path,
    // "Не удается прочитать файл", or "Текст содержит служебную строку и не может
    // быть отправлен" when anything of the part holds "--" + Boundary.
    TRequestField(std::uint8_t kind, const std::string& name, const std::string& value);
    // A part may hold a password: it is wiped when dropped.
    ~TRequestField();
    TRequestField(TRequestField&&) = default;
    TRequestField& operator=(TRequestField&&) = default;
    TRequestField(const TRequestField&) = delete;
    TRequestField& operator=(const TRequestField&) = delete;

    std::int32_t Size() const { return static_cast<std::int32_t>(Data.size()); }

    std::string Data; // the complete serialized part
};

// One POST of multipart/form-data to /journal_client3.0.php, built into the exact
// bytes that go on the wire: headers, body, closing delimiter and one zero byte.
class TRequest {
public:
    // Addressed to the current service, without a proxy.
    TRequest();
    // Addressed as the connection says: its Host header, and the proxy headers when
    // the request itself goes to the proxy (plain HTTP through UseProxy).
    explicit TRequest(const TConnectionSettings& connection);
    // The built bytes and the head (with the proxy password) are wiped when dropped.
    ~TRequest();
    TRequest(const TRequest&) = delete;
    TRequest(TRequest&&) = default;
    TRequest& operator=(const TRequest&) = delete;

    void AddField(std::uint8_t kind, const std::string& name, const std::string& value);
    // Serializes everything; returns GetSize().
    int Build();

    const char* GetData() const { return Data.data(); }
    int GetSize() const { return DataSize; }

    std::list<TRequestField> Fields;
    std::string Data;
    std::int32_t DataSize = 0;
    std::int32_t BodySize = 0;
    std::string Head; // holds "%d" where the length goes until Build
    std::string Tail;

private:
    void Prepare(const TConnectionSettings& connection);

    std::string HeadTemplate; // Head as prepared, with the placeholder
    std::string::size_type PlaceholderPos = 0;
};
