/*
 * Converts between windows-1251 bytes and Unicode, and through that between windows-1251 and UTF-8
 * strings. ASCII passes through unchanged, 0xC0..0xFF is a contiguous Cyrillic block handled
 * arithmetically, and 0x80..0xBF is looked up in kUpper. The reverse direction searches that same
 * table, so the two directions agree. Utf8ToCp1251 and UnknownCp1251Characters share NextCodePoint
 * for decoding UTF-8, and lower-casing works directly on the bytes.
 */
#include "core/text/cp1251.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Upper half of windows-1251, 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kUpper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Emits one, two or three UTF-8 bytes. It is only fed Cp1251ToUnicode results, whose values all
// lie below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

char32_t Cp1251ToUnicode(unsigned char byte) {
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    return kUpper[byte - 0x80];
}

bool UnicodeToCp1251(char32_t code, unsigned char& byte) {
    if (code < 0x80) {
        byte = static_cast<unsigned char>(code);
        return true;
    }
    // The inverse of the arithmetic block in Cp1251ToUnicode: U+0410 gives 0xC0 and U+044F gives
    // 0xFF.
    if (code >= 0x0410 && code <= 0x044F) {
        byte = static_cast<unsigned char>(0xC0 + (code - 0x0410));
        return true;
    }
    // Any other code point needs a linear search of the 64 entries, and the first match wins.
    for (std::size_t i = 0; i < kUpper.size(); ++i) {
        if (kUpper[i] == code) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    // Cyrillic bytes take two UTF-8 bytes each, so this covers typical text without regrowing.
    out.reserve(cp1251.size() * 2);
    for (char ch : cp1251)
        AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

namespace {

// The code point at i, and i moved past it; false (i moved one byte) for a byte
// that starts no valid UTF-8 sequence.
bool NextCodePoint(std::string_view utf8, std::size_t& i, char32_t& code) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        extra = 3;
    } else {
        ++i;
        return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        // A missing or non-continuation byte rejects the sequence but advances i by one only. The
        // following bytes are then read afresh as new leads.
        if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += extra + 1;
    return true;
}

} // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t code = 0;
        unsigned char byte = 0;
        // An undecodable byte yields one '?' per byte. A decodable code point with no windows-1251
        // byte yields one '?' for its whole sequence.
        out += NextCodePoint(utf8, i, code) && UnicodeToCp1251(code, byte) ? static_cast<char>(byte) : '?';
    }
    return out;
}

std::vector<char32_t> UnknownCp1251Characters(std::string_view utf8) {
    std::vector<char32_t> found; // each once: the list names them, it does not count them
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t code = 0;
        unsigned char byte = 0;
        // An invalid byte is reported as U+FFFD. A convertible code point is skipped by continue,
        // so only unconvertible ones reach the duplicate check.
        if (!NextCodePoint(utf8, i, code))
            code = 0xFFFD;
        else if (UnicodeToCp1251(code, byte))
            continue;
        if (std::find(found.begin(), found.end(), code) == found.end())
            found.push_back(code);
    }
    return found;
}

std::string CodePointNames(const std::vector<char32_t>& codes) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char32_t code : codes) {
        std::string digits;
        // Digits are prepended from the lowest nibble, and padding stops at four: 0xE9 gives 00E9,
        // 0x1F600 gives 1F600, and 0 gives 0000.
        for (char32_t rest = code; rest != 0 || digits.size() < 4; rest >>= 4)
            digits.insert(digits.begin(), Hex[rest & 0xF]);
        // Only the first name goes without a separator, so {0xE9, 0x1F600} reads "U+00E9,
        // U+1F600".
        text += (text.empty() ? "U+" : ", U+") + digits;
    }
    return text;
}

unsigned char Cp1251ToLower(unsigned char byte) {
    // ASCII capitals, and the Cyrillic ones below, sit 32 below their small letters; for example
    // 0xC0 lowers to 0xE0.
    if (byte >= 'A' && byte <= 'Z')
        return byte + 32;
    if (byte >= 0xC0 && byte <= 0xDF)
        return byte + 32;
    // The remaining capitals of the upper half have no fixed distance to their small forms, so
    // each pair is listed; every other byte comes back unchanged.
    switch (byte) {
    case 0xA8:
        return 0xB8; // Ё
    case 0x80:
        return 0x90; // Ђ
    case 0x81:
        return 0x83; // Ѓ
    case 0x8A:
        return 0x9A; // Љ
    case 0x8C:
        return 0x9C; // Њ
    case 0x8D:
        return 0x9D; // Ќ
    case 0x8E:
        return 0x9E; // Ћ
    case 0x8F:
        return 0x9F; // Џ
    case 0xA1:
        return 0xA2; // Ў
    case 0xA3:
        return 0xBC; // Ј
    case 0xA5:
        return 0xB4; // Ґ
    case 0xAA:
        return 0xBA; // Є
    case 0xAF:
        return 0xBF; // Ї
    case 0xB2:
        return 0xB3; // І
    case 0xBD:
        return 0xBE; // Ѕ
    default:
        return byte;
    }
}

std::string Cp1251Lower(std::string_view text) {
    // The length never changes, because each byte maps to exactly one byte.
    std::string out(text);
    for (char& ch : out)
        ch = static_cast<char>(Cp1251ToLower(static_cast<unsigned char>(ch)));
    return out;
}
