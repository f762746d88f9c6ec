#include "core/net/reply.h"

#include "core/error.h"
#include "core/net/tagindex.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <limits>

namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view lowerWord) {
    if (text.size() - pos < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i)
        if (AsciiLower(text[pos + i]) != lowerWord[i])
            return false;
    return true;
}

// Length of the style code at pos ([B] [I] [U] and their closing forms), 0 when none.
std::size_t StyleCodeAt(std::string_view text, std::size_t pos) {
    if (text[pos] != '[')
        return 0;
    for (std::string_view code : {"[b]", "[i]", "[u]"})
        if (StartsWithNoCase(text, pos, code))
            return code.size();
    for (std::string_view code : {"[/b]", "[/i]", "[/u]"})
        if (StartsWithNoCase(text, pos, code))
            return code.size();
    return 0;
}

} // namespace

std::string ReadTag(std::string_view text, std::string_view name) {
    // The reply buffer is a C string: nothing after its first zero byte counts.
    text = text.substr(0, text.find('\0'));

    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto openPos = text.find(open);
    if (openPos == std::string_view::npos)
        return {};
    const auto start = openPos + open.size();
    // The closing tag is searched from the very start, so one that comes earlier
    // in the reply (headers, another element) makes the value empty.
    const auto closePos = text.find(close);
    if (closePos == std::string_view::npos || closePos <= start)
        return {};
    return std::string(text.substr(start, closePos - start));
}

namespace {

// Walks the characters a digest of text shows, handing each to take; returns
// where the walk stopped.
template <class Take> std::size_t WalkDigest(std::string_view text, int limit, Take take) {
    std::size_t pos = 0;
    int written = 0;
    while (written < limit && pos < text.size()) {
        if (const std::size_t code = StyleCodeAt(text, pos)) {
            pos += code;
            continue;
        }
        take(text[pos++]);
        ++written;
    }
    return pos;
}

} // namespace

std::string Digest(std::string_view text, int limit) {
    std::string out;
    const std::size_t pos = WalkDigest(text, limit, [&out](char c) { out += (c == '\r' || c == '\n') ? ' ' : c; });
    if (pos < text.size())
        out += "...";
    return out;
}

std::size_t DigestSource(std::string_view text, int limit) {
    const std::size_t pos = WalkDigest(text, limit, [](char) {});
    // One byte past the walk keeps the "..." of a text that goes on.
    return std::min(text.size(), pos + 1);
}

std::string ReplaceFirst(std::string_view text, std::string_view what, std::string_view with) {
    const auto pos = what.empty() ? std::string_view::npos : text.find(what);
    if (pos == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() - what.size() + with.size());
    out.append(text.substr(0, pos));
    out.append(with);
    out.append(text.substr(pos + what.size()));
    return out;
}

std::int32_t TagToInt(std::string_view text, std::int32_t def) {
    std::size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size())
        return def;
    // Checked against the limit of the sign, so that the minimum int32 fits too.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return def;
        value = value * 10 + (c - '0');
        if (value > limit)
            return def;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

TCommandVerdict ReadCommandVerdict(std::string_view reply, std::string& failure) {
    if (ReadTag(reply, "status") == "OK")
        return TCommandVerdict::Accepted;
    const std::string error = ReadTag(reply, "error");
    if (error.empty())
        return TCommandVerdict::None;
    failure = Cp("Ошибка: ") + error;
    return TCommandVerdict::Refused;
}

void CheckCommandStatus(std::string_view reply) {
    std::string failure;
    switch (ReadCommandVerdict(reply, failure)) {
    case TCommandVerdict::Accepted:
        return;
    case TCommandVerdict::Refused:
        throw Exception(failure);
    case TCommandVerdict::None:
        break;
    }
    throw Exception(Cp("Неизвестная ошибка. Сообщите об этом сообщении администратору форума"));
}

std::string DamagedReply() {
    return Cp("Повреждённый ответ сервера");
}

TNumberedItems ReadNumberedItems(std::string_view list, std::string_view prefix, std::size_t itemSize) {
    TNumberedItems result;
    const TTagIndex index(list);
    const std::string_view count = index.View("count");
    result.Count = TagToInt(count, -1);
    result.HasCount = result.Count >= 0;
    if (!result.HasCount)
        result.Count = 0;
    // A few items are never a memory question; many must be carried by the bytes.
    const std::size_t budget = std::max<std::size_t>(1024, 2 * list.size() / std::max<std::size_t>(itemSize, 1));
    for (const std::int32_t n : index.Numbered(prefix, result.Count)) {
        const std::string_view item = index.View(std::string(prefix) + std::to_string(n));
        if (item.empty())
            continue;
        if (result.Items.size() == budget) {
            result.OverBudget = true;
            break;
        }
        result.Items.push_back(item);
    }
    return result;
}
