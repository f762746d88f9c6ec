// user.cfg loader on arbitrary bytes: defaults or "Ошибка чтения файла", nothing else.
#include "core/error.h"
#include "core/settings/params.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::WriteInput(data, size);
    try {
        TMyParams params("fuzzer", path);
        (void)params;
    } catch (const Exception&) {
    }
    return 0;
}
