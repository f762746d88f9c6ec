// comments.bin loader on arbitrary bytes: comments or "Ошибка чтения файла", nothing else.
#include "core/error.h"
#include "core/news/commentlist.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadInput(data, size, [](const std::string& path) { TCommentList(path).Load(); });
}
