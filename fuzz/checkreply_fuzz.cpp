// The "checkmessages" reply handling, fed from a buffer: the whole input as a
// body, and the body element of the input as the worker takes it.
#include "core/error.h"
#include "core/net/reply.h"
#include "core/news/checkthread.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        ParseCheckReply(ReadTag(input, "body"), "fuzzer");
    } catch (const Exception&) {
    }
    try {
        ParseCheckReply(input, "fuzzer");
    } catch (const Exception&) {
    }
    return 0;
}
