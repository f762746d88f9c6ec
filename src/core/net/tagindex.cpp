#include "core/net/tagindex.h"

#include <algorithm>
#include <functional>
#include <limits>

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

// Calls visit(offset of '<', name) for every tag "<name>" whose name holds neither
// '<' nor '>': exactly a '<' followed by the text up to the next '>', with no other
// '<' before that '>'. Those stretches never overlap, so one pass finds them all.
template <typename Visit> void ForEachTag(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lt = text.find('<', pos);
        if (lt == npos)
            return;
        const std::size_t end = text.find_first_of("<>", lt + 1);
        if (end == npos)
            return;
        if (text[end] == '<') {
            pos = end;
            continue;
        }
        visit(lt, text.substr(lt + 1, end - lt - 1));
        pos = end + 1;
    }
}

// How many distinct names the tags can have: per name length k, no more than
// there are tags of that length and no more than 256^k.
std::size_t DistinctBound(std::string_view text) {
    std::size_t byLength[4] = {};
    std::size_t longer = 0;
    ForEachTag(text, [&](std::size_t, std::string_view name) {
        if (name.size() < 4)
            ++byLength[name.size()];
        else
            ++longer;
    });
    std::size_t bound = longer;
    std::size_t forms = 1;
    for (const std::size_t count : byLength) {
        bound += std::min(count, forms);
        forms *= 256;
    }
    return bound;
}

std::size_t Hash(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

} // namespace

TTagIndex::TTagIndex(std::string_view text)
    : Text(text.substr(0, text.find('\0'))) {
    if (Text.size() >= std::numeric_limits<std::uint32_t>::max())
        return;
    Indexed = true;
    // At most three quarters full, sized once: no growth that holds two tables.
    const std::size_t bound = DistinctBound(Text);
    if (bound == 0)
        return;
    Slots.assign(bound + bound / 3 + 1, 0);
    ForEachTag(Text, [this](std::size_t offset, std::string_view name) {
        for (std::size_t slot = SlotOf(name);; slot = slot + 1 == Slots.size() ? 0 : slot + 1) {
            if (Slots[slot] == 0) {
                Slots[slot] = static_cast<std::uint32_t>(offset + 1);
                return;
            }
            if (NameAt(Slots[slot], name))
                return; // the first tag of the name is kept
        }
    });
}

std::size_t TTagIndex::SlotOf(std::string_view name) const {
    return Hash(name) % Slots.size();
}

bool TTagIndex::NameAt(std::uint32_t stored, std::string_view name) const {
    // A stored name holds no '>', so equal bytes followed by its '>' are the whole name.
    const std::size_t start = stored; // stored is the offset of '<' plus one
    return Text.size() - start > name.size() && Text.compare(start, name.size(), name) == 0 &&
           Text[start + name.size()] == '>';
}

std::size_t TTagIndex::FirstTag(std::string_view name) const {
    if (Slots.empty())
        return npos;
    for (std::size_t slot = SlotOf(name);; slot = slot + 1 == Slots.size() ? 0 : slot + 1) {
        if (Slots[slot] == 0)
            return npos;
        if (NameAt(Slots[slot], name))
            return Slots[slot] - 1;
    }
}

std::string_view TTagIndex::View(std::string_view name) const {
    if (!Indexed || name.find_first_of(std::string_view("<>\0", 3)) != npos)
        return SearchTag(Text, name);
    const std::size_t open = FirstTag(name);
    if (open == npos)
        return {};
    const std::size_t start = open + name.size() + 2;
    const std::size_t close = FirstTag("/" + std::string(name));
    if (close == npos || close <= start)
        return {};
    return Text.substr(start, close - start);
}

std::vector<std::int32_t> TTagIndex::Numbered(std::string_view prefix, std::int32_t last) const {
    std::vector<std::int32_t> numbers;
    const auto take = [&](std::string_view name) {
        if (name.size() <= prefix.size() || name.size() - prefix.size() > 10 ||
            name.compare(0, prefix.size(), prefix) != 0)
            return;
        const std::string_view digits = name.substr(prefix.size());
        if (digits[0] == '0' || digits.find_first_not_of("0123456789") != npos)
            return;
        std::int64_t value = 0;
        for (const char c : digits)
            value = value * 10 + (c - '0');
        if (value <= last)
            numbers.push_back(static_cast<std::int32_t>(value));
    };
    if (!Indexed) {
        ForEachTag(Text, [&](std::size_t, std::string_view name) { take(name); });
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        return numbers;
    }
    for (const std::uint32_t stored : Slots) {
        if (stored == 0)
            continue;
        const std::size_t end = Text.find('>', stored);
        take(Text.substr(stored, end - stored));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
