// The friends element of a "getfriends" reply: a list or the documented error.
#include "core/error.h"
#include "core/friends/friendsthread.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        TFriendsThread::ReadFriends(input);
    } catch (const Exception&) {
    }
    return 0;
}
