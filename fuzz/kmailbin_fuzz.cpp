// kmail.bin loader on arbitrary bytes: letters or "Ошибка чтения файла", nothing else.
#include "core/error.h"
#include "core/mail/kmail.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadInput(data, size, [](const std::string& path) { TKMailBox("fuzzer", path).Load(); });
}
