#pragma once

#include <string_view>

// text without the spaces, tabs, CRs and LFs at either end.
std::string_view Trim(std::string_view text);
