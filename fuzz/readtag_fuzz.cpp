// ReadTag and TTagIndex must agree on every text and every name.
#include "core/net/reply.h"
#include "core/net/tagindex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Compare(std::string_view text, const TTagIndex& index, std::string_view name) {
    const std::string direct = ReadTag(text, name);
    const std::string indexed = index.Read(name);
    if (direct != indexed) {
        std::fprintf(stderr, "ReadTag and TTagIndex differ for name of %zu bytes: %zu vs %zu bytes\n", name.size(),
                     direct.size(), indexed.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte tells how long a name to take from the input's start, so the
    // fuzzer can also try names it makes up itself.
    const std::size_t nameSize = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::string_view own(reinterpret_cast<const char*>(data) + 1, nameSize);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + nameSize, size - 1 - nameSize);

    const TTagIndex index(text);
    static const char* const names[] = {"body", "status", "friends", "post1", "post10", "a", "b", ""};
    for (const char* name : names)
        Compare(text, index, name);
    Compare(text, index, own);
    return 0;
}
