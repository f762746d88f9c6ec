// Digest on any text with a limit from the first byte.
#include "core/net/reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int limit = data[0];
    const std::string out = Digest(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), limit);
    // At most limit characters, then "..." when the text was cut.
    if (out.size() > static_cast<std::size_t>(limit) + 3) {
        std::fprintf(stderr, "Digest gave %zu bytes for limit %d\n", out.size(), limit);
        std::abort();
    }
    return 0;
}
