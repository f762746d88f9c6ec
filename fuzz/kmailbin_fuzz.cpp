// kmail.bin loader on arbitrary bytes: letters or "Ошибка чтения файла", nothing else.
#include "core/error.h"
#include "core/mail/kmail.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::WriteInput(data, size);
    TKMailBox box("fuzzer", path);
    try {
        box.Load();
    } catch (const Exception&) {
    }
    return 0;
}
