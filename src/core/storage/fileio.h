#pragma once

#include <cstddef>

// Writes all size bytes of data to fd, going on after short and interrupted
// writes. False when a write fails (errno tells why) or writes nothing.
bool WriteFully(int fd, const void* data, std::size_t size);
