#include "core/text/wipe.h"

#include <sodium.h>
#include <sys/prctl.h>

void Wipe(std::string& text) {
    // capacity() bytes plus the terminating zero belong to the buffer, whether
    // it is on the heap or inside the string object.
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

void KeepSecretsOutOfDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
