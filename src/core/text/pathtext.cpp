/*
 * Decides whether a path's bytes are UTF-8 and converts them for display: valid UTF-8 is taken as
 * it is, and anything else is read as windows-1251. PathToUtf8 and PathToText both branch on
 * IsValidUtf8, so a given path is read the same way in the window and in messages.
 */
#include "core/text/pathtext.h"

#include "core/text/cp1251.h"

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        char32_t least = 0; // smallest code point of that length: shorter forms are overlong
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // The sequence needs the bytes up to i + extra, so i + extra must be below n.
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, code points above U+10FFFF and UTF-16 surrogates.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string PathToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Cp1251ToUtf8(bytes);
}

std::string Utf8ToPath(std::string_view utf8) {
    return std::string(utf8);
}

std::string PathToText(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return Utf8ToCp1251(bytes);
    // Bytes that are not UTF-8 are taken to be windows-1251 already and are kept as they are.
    return std::string(bytes);
}
