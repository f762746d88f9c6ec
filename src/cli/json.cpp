#include "cli/json.h"

#include "cli/terminal.h"
#include "core/text/cp1251.h"

namespace {

const char Hex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += Hex[(code >> shift) & 0xF];
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are not one well-formed sequence.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, unsigned& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = 0;
    unsigned min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and this test keeps the loop
    // below from reading past the end.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below min 0x800), values above U+10FFFF that
    // an F4 lead can reach, and UTF-16 surrogate halves.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string JsonString(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned code = 0;
        const std::size_t length = DecodeUtf8(utf8, i, code);
        // Only the byte at i is replaced before decoding resumes at the next byte, so each stray
        // byte (a lone 0x80, for instance) becomes its own U+FFFD.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            AppendEscape(out, code);
        } else {
            // A well-formed sequence is copied as its original bytes, not re-encoded from code.
            out.append(utf8, i, length);
        }
        i += length;
    }
    out += '"';
    return out;
}

void JsonObject::Name(const char* name) {
    // The comma comes before every member except the first, so Str never sees a trailing comma;
    // repeated names are not detected.
    if (!Members.empty())
        Members += ',';
    Members += JsonString(name);
    Members += ':';
}

JsonObject& JsonObject::Text(const char* name, const std::string& cp1251) {
    // Unix line breaks, as scripts on this system expect.
    return Utf8(name, Cp1251ToUtf8(ToTerminalLines(cp1251)));
}

JsonObject& JsonObject::Utf8(const char* name, const std::string& utf8) {
    Name(name);
    Members += JsonString(utf8);
    return *this;
}

JsonObject& JsonObject::Number(const char* name, long long value) {
    Name(name);
    Members += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(const char* name, bool value) {
    Name(name);
    Members += value ? "true" : "false";
    return *this;
}

// The value is appended with no escaping or checks, so a malformed value corrupts the whole
// document.
JsonObject& JsonObject::Raw(const char* name, const std::string& value) {
    Name(name);
    Members += value;
    return *this;
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            out += ',';
        out += values[i];
    }
    return out + "]";
}

void PrintJson(const std::string& document) {
    PrintOutUtf8(document + "\n");
}
