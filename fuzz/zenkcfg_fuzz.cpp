// zenk.cfg loader on arbitrary bytes: defaults or "Ошибка чтения файла", nothing else.
#include "core/error.h"
#include "core/settings/params.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadInput(data, size, [](const std::string& path) { TGeneralParams params(path); });
}
