/*
 * Substring helpers for test checks: counting non-overlapping occurrences of a text, and testing
 * whether it appears.
 */
#pragma once

#include <string>

// How often what stands in text (non-overlapping).
inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching on past the whole match keeps counts non-overlapping: "aa" in "aaaa" counts 2, not
    // 3.
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

inline bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}
