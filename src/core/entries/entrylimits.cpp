#include "core/entries/entrylimits.h"

#include "core/error.h"
#include "core/text/cp1251.h"

namespace {

// Length of the style code at the start of text, or 0.
std::size_t CodeAt(std::string_view text) {
    static constexpr std::string_view kCodes[] = {"[b]", "[/b]", "[u]", "[/u]", "[i]", "[/i]"};
    for (const std::string_view code : kCodes) {
        if (text.size() < code.size())
            continue;
        if (Cp1251Lower(text.substr(0, code.size())) == code)
            return code.size();
    }
    return 0;
}

} // namespace

int EditorTextLength(std::string_view codes) {
    int length = 0;
    bool afterCr = false; // a code between CR and LF does not split the line break
    std::size_t i = 0;
    while (i < codes.size()) {
        if (codes[i] == '[') {
            if (const std::size_t code = CodeAt(codes.substr(i))) {
                i += code;
                continue;
            }
        }
        const char c = codes[i++];
        // The LF of a CR LF pair was counted with its CR.
        if (c == '\r' || (c == '\n' && !afterCr))
            length += 2;
        else if (c != '\n')
            ++length;
        afterCr = c == '\r';
    }
    return length;
}

void CheckEntryTitle(const std::string& title) {
    if (title.size() > static_cast<std::size_t>(MaxEntryTitleLength))
        throw Exception(Cp("Заголовок записи длиннее ") + std::to_string(MaxEntryTitleLength) + Cp(" символов: ") +
                        std::to_string(title.size()));
}

void CheckEntryText(std::string_view codes) {
    const int length = EditorTextLength(codes);
    if (length > MaxEntryTextLength)
        throw Exception(Cp("Текст записи длиннее ") + std::to_string(MaxEntryTextLength) + Cp(" символов: ") +
                        std::to_string(length));
}
