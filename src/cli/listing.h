#pragma once

#include <string>

// How the commands write numbers and date-times in their listings.

inline std::string Number(long long value) {
    return std::to_string(value);
}

constexpr const char* kDateFormat = "dd.mm.yyyy hh:nn";
// --json: ISO 8601, the local time of the stored value.
constexpr const char* kJsonDateFormat = "yyyy-mm-dd'T'hh:nn:ss";

// After the title of an item whose sending may have reached the service.
std::string MaybeSentSuffix(bool marked);
