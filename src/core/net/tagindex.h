#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// ReadTag over one text for many names at the cost of one pass: the offsets of
// the first opening and closing tag of every name are found up front, so reading
// the numbered elements post1..postN of a reply grows linearly with N instead of
// searching the whole text once per element.
//
// Read(name) always equals ReadTag(text, name), odd cases included. The index
// keeps a view of text: the text must outlive it and stay unchanged.
class TTagIndex {
public:
    explicit TTagIndex(std::string_view text);

    std::string Read(std::string_view name) const { return std::string(View(name)); }
    // The same value as a view into the text.
    std::string_view View(std::string_view name) const;

private:
    std::string_view Text; // up to its first zero byte, as ReadTag sees it
    // First offset of "<name>" and of "</name>", by name.
    std::unordered_map<std::string_view, std::size_t> FirstOpen;
    std::unordered_map<std::string_view, std::size_t> FirstClose;
};
