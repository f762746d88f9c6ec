// The verdict of "dopost" and "kmailsend" replies: returns or raises Exception.
#include "core/error.h"
#include "core/net/reply.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        CheckCommandStatus(input);
    } catch (const Exception&) {
    }
    return 0;
}
