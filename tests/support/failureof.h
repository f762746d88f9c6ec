#pragma once

#include "core/error.h"

#include <functional>
#include <string>

// The message of the Exception action raises, or "no failure".
inline std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no failure";
}
