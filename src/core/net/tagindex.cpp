#include "core/net/tagindex.h"

namespace {

constexpr auto npos = std::string_view::npos;

// ReadTag's own search, for names the index cannot hold.
std::string_view SearchTag(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto openPos = text.find(open);
    if (openPos == npos)
        return {};
    const auto start = openPos + open.size();
    const auto closePos = text.find(close);
    if (closePos == npos || closePos <= start)
        return {};
    return text.substr(start, closePos - start);
}

} // namespace

TTagIndex::TTagIndex(std::string_view text)
    : Text(text.substr(0, text.find('\0'))) {
    // A tag "<name>" whose name holds neither '<' nor '>' is exactly a '<' followed
    // by the text up to the next '>', with no other '<' before that '>'. Those
    // stretches never overlap, so one pass finds every such tag.
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lt = Text.find('<', pos);
        if (lt == npos)
            break;
        const std::size_t end = Text.find_first_of("<>", lt + 1);
        if (end == npos)
            break;
        if (Text[end] == '<') {
            pos = end;
            continue;
        }
        const std::string_view name = Text.substr(lt + 1, end - lt - 1);
        // emplace keeps the first offset of every name.
        FirstOpen.emplace(name, lt);
        if (!name.empty() && name.front() == '/')
            FirstClose.emplace(name.substr(1), lt);
        pos = end + 1;
    }
}

std::string_view TTagIndex::View(std::string_view name) const {
    if (name.find_first_of(std::string_view("<>\0", 3)) != npos)
        return SearchTag(Text, name);
    const auto open = FirstOpen.find(name);
    if (open == FirstOpen.end())
        return {};
    const std::size_t start = open->second + name.size() + 2;
    const auto close = FirstClose.find(name);
    if (close == FirstClose.end() || close->second <= start)
        return {};
    return Text.substr(start, close->second - start);
}
