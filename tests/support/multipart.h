#pragma once

#include "core/net/request.h"

#include <string>
#include <utility>
#include <vector>

using Field = std::pair<std::string, std::string>;
using Fields = std::vector<Field>;

// The parts of a multipart request as the server got it, in order: name and
// value (a file's bytes for a file part).
inline Fields FieldsOf(const std::string& request) {
    Fields fields;
    const std::string delimiter = std::string("--") + Boundary;
    std::size_t pos = request.find("\r\n\r\n");
    if (pos == std::string::npos)
        return fields;
    pos = request.find(delimiter, pos);
    while (pos != std::string::npos && request.compare(pos + delimiter.size(), 2, "\r\n") == 0) {
        const std::size_t start = pos + delimiter.size() + 2;
        const std::size_t next = request.find(delimiter, start);
        const std::size_t blank = request.find("\r\n\r\n", start);
        const std::string head = request.substr(start, blank - start);
        const std::size_t name = head.find("name=\"") + 6;
        fields.emplace_back(head.substr(name, head.find('"', name) - name),
                            request.substr(blank + 4, next - 2 - (blank + 4)));
        pos = next;
    }
    return fields;
}
