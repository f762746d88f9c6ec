// user.bin loader on arbitrary bytes: entries or "Ошибка чтения файла", nothing else.
#include "core/entries/post.h"
#include "core/error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadInput(data, size, [](const std::string& path) { TPostList("fuzzer", path).Load(); });
}
