#pragma once

#include <stdexcept>
#include <string>

// The program's one exception type. Its message is windows-1251 text, as every
// other core text; the front ends convert it when they show it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message) {}
};
