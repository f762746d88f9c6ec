/*
 * Parses one JSON text into a tree of JsonValue nodes by recursive descent, for tests that read a
 * program's output back. JsonReader::Parse is the only entry point: it builds a reader over the
 * text, reads one value, and then requires that only whitespace follows. The reader borrows the
 * text and keeps a single position, Pos, which every helper advances; Fail reports that position
 * in its message. Numbers are read as integers only. Lookups on the resulting JsonValue throw
 * rather than returning an empty node.
 */
#pragma once

// A small strict JSON reader for tests that parse the programs' --json output
// back: it refuses what a strict parser refuses (raw control characters in a
// string, a bad escape, trailing text) and decodes \uXXXX, surrogates included.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A node of the parsed tree: Type says which of the other fields holds the value, and the rest
// keep their defaults.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
    bool Flag = false;
    // Numbers hold only a signed integer, because Value reads no fraction or exponent.
    long long Integer = 0;
    std::string Text; // UTF-8
    std::vector<JsonValue> Items;
    // std::map keeps members sorted by name, so iteration follows name order, not document order.
    std::map<std::string, JsonValue> Members;

    // Throws when the node is not an object or lacks the member, so a chain like v["a"]["b"] fails
    // at the first missing step instead of yielding a Null node.
    const JsonValue& operator[](const std::string& name) const {
        const auto found = Members.find(name);
        if (Type != Object || found == Members.end())
            throw std::runtime_error("no member " + name);
        return found->second;
    }
    const JsonValue& operator[](std::size_t index) const {
        if (Type != Array || index >= Items.size())
            throw std::runtime_error("no item " + std::to_string(index));
        return Items[index];
    }
    // Lets a test check an optional member without catching an exception.
    bool Has(const std::string& name) const { return Type == Object && Members.count(name) != 0; }
};

class JsonReader {
public:
    // Raises std::runtime_error for anything that is not one JSON document.
    static JsonValue Parse(const std::string& text) {
        // The reader holds text by reference, so it must not outlive this call.
        JsonReader reader(text);
        JsonValue value = reader.Value();
        reader.Space();
        // For "1 2", the 1 is parsed and the space skipped, then Pos stops at '2' and the parse
        // fails here.
        if (reader.Pos != text.size())
            reader.Fail("text after the document");
        return value;
    }

private:
    explicit JsonReader(const std::string& text)
        : In(text) {}

    // The message carries the byte offset, for example "JSON: expected : at 5".
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(Pos));
    }
    void Space() {
        while (Pos < In.size() && (In[Pos] == ' ' || In[Pos] == '\t' || In[Pos] == '\n' || In[Pos] == '\r'))
            ++Pos;
    }
    // Skips whitespace before looking, so callers need not call Space first; Word, unlike this,
    // does not skip.
    bool Take(char c) {
        Space();
        if (Pos < In.size() && In[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c))
            Fail(std::string("expected ") + c);
    }
    bool Word(const char* word) {
        const std::string w(word);
        // Matches a whole literal at Pos without checking what follows, so "truex" reads as true
        // and the stray x is refused by the caller's next check; Pos must not exceed the text's
        // size, which every caller ensures.
        if (In.compare(Pos, w.size(), w) != 0)
            return false;
        Pos += w.size();
        return true;
    }

    JsonValue Value() {
        Space();
        JsonValue v;
        if (Pos >= In.size())
            Fail("end of text");
        const char c = In[Pos];
        if (c == '{') {
            ++Pos;
            v.Type = JsonValue::Object;
            if (Take('}'))
                return v;
            do {
                Space();
                // String assumes Pos is on the opening quote and skips it unchecked, so the quote
                // is tested here first.
                if (Pos >= In.size() || In[Pos] != '"')
                    Fail("expected a member name");
                const std::string name = String();
                Expect(':');
                // emplace reports false for a repeated name, so {"a":1,"a":2} fails instead of
                // keeping either value.
                if (!v.Members.emplace(name, Value()).second)
                    Fail("member " + name + " twice");
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++Pos;
            v.Type = JsonValue::Array;
            if (Take(']'))
                return v;
            do
                v.Items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.Type = JsonValue::String;
            v.Text = String();
        } else if (Word("true") || Word("false")) {
            v.Type = JsonValue::Bool;
            // Both words end in 'e', and only "true" has a 'u' before it, so the flag comes from
            // the two characters just consumed.
            v.Flag = In[Pos - 1] == 'e' && In[Pos - 2] == 'u';
        } else if (Word("null")) {
            v.Type = JsonValue::Null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.Type = JsonValue::Number;
            const std::size_t start = Pos;
            if (In[Pos] == '-')
                ++Pos;
            while (Pos < In.size() && In[Pos] >= '0' && In[Pos] <= '9')
                ++Pos;
            // Since c is '-' or a digit, Pos has always moved; this check catches a lone minus, as
            // in "-x". A fraction such as 1.5 stops at the '.', which the caller then refuses.
            if (Pos == start || In[Pos - 1] == '-')
                Fail("bad number");
            v.Integer = std::stoll(In.substr(start, Pos - start));
        } else {
            Fail("unexpected character");
        }
        return v;
    }

    // Reads exactly four hex digits in either case, most significant first: "00e9" gives 0xE9.
    unsigned Hex4() {
        if (Pos + 4 > In.size())
            Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = In[Pos++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return code;
    }

    // Encodes a code point up to 0x10FFFF; 0xE9 takes the two-byte branch: 0xC0|3 = 0xC3, then
    // 0x80|0x29 = 0xA9.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string String() {
        ++Pos; // the opening quote
        std::string out;
        while (true) {
            if (Pos >= In.size())
                Fail("unterminated string");
            const auto c = static_cast<unsigned char>(In[Pos++]);
            if (c == '"')
                return out;
            if (c < 0x20)
                Fail("raw control character in a string");
            // Bytes from 0x20 upward, including multi-byte UTF-8 sequences, are copied as they are
            // without checks.
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (Pos >= In.size())
                Fail("unterminated escape");
            const char e = In[Pos++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!Word("\\u"))
                        Fail("lone surrogate");
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("bad surrogate pair");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    Fail("lone surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail(std::string("bad escape \\") + e);
            }
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string& In;
    std::size_t Pos = 0;
};
