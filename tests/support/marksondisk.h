#pragma once

#include "core/workers/sendmarks.h"

#include <string>
#include <vector>

// The marks in the sending.bin at file, in order: an entry by its Id, a letter
// by its subject, then ":a" for an accepted mark and ":s" for one on its way.
inline std::vector<std::string> MarksOnDisk(const std::string& file) {
    TSendMarks marks(file);
    marks.Load();
    std::vector<std::string> held;
    for (const TSendMark& mark : marks.Items())
        held.push_back((mark.Kind == TSendMark::smEntry ? std::to_string(mark.PostId) : mark.Title) +
                       (mark.Accepted ? ":a" : ":s"));
    return held;
}
