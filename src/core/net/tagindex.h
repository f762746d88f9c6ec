#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ReadTag over one text for many names at the cost of one pass: the offsets of
// the first opening and closing tag of every name are found up front, so reading
// the numbered elements post1..postN of a reply grows linearly with N instead of
// searching the whole text once per element.
//
// Read(name) always equals ReadTag(text, name), odd cases included. The index
// keeps a view of text: the text must outlive it and stay unchanged.
//
// Its memory follows the text, whatever the text holds: one 32-bit offset per
// distinct tag, in a table sized once from an upper bound of the distinct tags
// (a name of k bytes has at most 256^k forms), about a byte per byte of text at
// worst and far less for a reply of the service.
class TTagIndex {
public:
    explicit TTagIndex(std::string_view text);

    std::string Read(std::string_view name) const { return std::string(View(name)); }
    // The same value as a view into the text.
    std::string_view View(std::string_view name) const;

    // The numbers n from 1 to last, ascending, for which the text holds an opening
    // tag "<" + prefix + n + ">" (n in decimal without leading zeros): the numbered
    // elements that are present, found without trying every number up to last.
    std::vector<std::int32_t> Numbered(std::string_view prefix, std::int32_t last) const;

private:
    // Offset of the first tag whose name (what lies between '<' and '>') is name;
    // npos when none.
    std::size_t FirstTag(std::string_view name) const;
    std::size_t SlotOf(std::string_view name) const;
    bool NameAt(std::uint32_t stored, std::string_view name) const;

    std::string_view Text; // up to its first zero byte, as ReadTag sees it
    // Open addressing, linear probing: offset + 1 of the first '<' of a distinct
    // tag, 0 for a free slot. Closing tags are the tags named "/name".
    std::vector<std::uint32_t> Slots;
    bool Indexed = false; // false for a text beyond 32-bit offsets: every read searches
};
