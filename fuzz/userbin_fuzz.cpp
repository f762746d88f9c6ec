// user.bin loader on arbitrary bytes: entries or "Ошибка чтения файла", nothing else.
#include "core/entries/post.h"
#include "core/error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::WriteInput(data, size);
    TPostList posts("fuzzer", path);
    try {
        posts.Load();
    } catch (const Exception&) {
    }
    return 0;
}
