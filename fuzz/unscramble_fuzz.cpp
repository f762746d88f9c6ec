// The password unscrambler of user.cfg: a text or "Ошибка чтения файла".
#include "core/error.h"
#include "core/settings/params.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Unscramble(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
    }
    return 0;
}
