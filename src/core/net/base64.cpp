/*
 * Encodes bytes to Base64 in buffers the coder owns. EncodeBytes copies the input into the plain
 * buffer through LoadDecoded and reserves the encoded buffer. It then cuts the input into groups
 * of up to three bytes, which WriteEncodedGroup turns into four characters each through
 * SplitGroup. Reserve zero-fills every buffer it hands out, so the encoded text always ends with a
 * zero byte.
 */
#include "core/net/base64.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The next multiple of 4096 above size.
std::uint32_t RoundedCapacity(std::uint64_t size) {
    // Always strictly above size, which leaves room for the closing zero: 0 gives 4096, and 4096
    // gives 8192.
    const std::uint64_t capacity = (size / 4096 + 1) * 4096;
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Base64Coder: buffer too large");
    return static_cast<std::uint32_t>(capacity);
}

// Grows buffer when it cannot hold size bytes plus a terminating zero; zero-fills it.
void Reserve(std::unique_ptr<unsigned char[]>& buffer, std::uint32_t& capacity, std::uint64_t size) {
    // A reallocation drops the old contents. The zero fill also runs on a reused buffer, so no
    // earlier text lingers past the new end.
    if (!buffer || size >= capacity) {
        const std::uint32_t newCapacity = RoundedCapacity(size);
        buffer.reset(new unsigned char[newCapacity]);
        capacity = newCapacity;
    }
    std::memset(buffer.get(), 0, capacity);
}

} // namespace

void Base64Coder::ReserveEncoded(std::uint32_t size) {
    Reserve(Encoded, EncodedCapacityBytes, size);
    EncodedLen = 0;
}

void Base64Coder::ReserveDecoded(std::uint32_t size) {
    Reserve(Plain, PlainCapacity, size);
    PlainLength = 0;
}

void Base64Coder::LoadDecoded(const void* bytes, std::uint32_t length) {
    // PlainLength is a signed 32-bit value, so longer input is refused.
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("Base64Coder: input too large");
    ReserveDecoded(length);
    if (length > 0)
        std::memcpy(Plain.get(), bytes, length);
    PlainLength = static_cast<std::int32_t>(length);
}

void Base64Coder::SplitGroup(unsigned char values[4], const Group& group) const {
    const unsigned char* b = group.Bytes;
    // Three bytes give four 6-bit values: 'Man' (0x4D 0x61 0x6E) gives 19, 22, 5, 46, which is
    // "TWFu".
    values[0] = static_cast<unsigned char>(b[0] >> 2);
    values[1] = static_cast<unsigned char>(((b[0] & 0x03) << 4) | (b[1] >> 4));
    values[2] = static_cast<unsigned char>(((b[1] & 0x0F) << 2) | (b[2] >> 6));
    values[3] = static_cast<unsigned char>(b[2] & 0x3F);
}

void Base64Coder::WriteEncodedGroup(const Group& group, char* out) const {
    unsigned char values[4];
    SplitGroup(values, group);
    for (int i = 0; i < 4; ++i)
        out[i] = Alphabet[values[i]];
    // Missing bytes are zero in the group, so their values still index the alphabet before '='
    // replaces them: 'M' alone gives "TQ==".
    if (group.Count == 1)
        out[2] = out[3] = '=';
    else if (group.Count == 2)
        out[3] = '=';
}

void Base64Coder::EncodeBytes(const void* bytes, std::uint32_t length) {
    LoadDecoded(bytes, length);
    const std::uint64_t needed = 4 * ((std::uint64_t{length} + 2) / 3);
    // At least four characters per started group. An empty input reserves zero but still gets a
    // zeroed 4096-byte buffer.
    const std::uint64_t reserve = std::max<std::uint64_t>(2 * std::uint64_t{length}, needed);
    if (reserve >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Base64Coder: input too large");
    ReserveEncoded(static_cast<std::uint32_t>(reserve));

    char* out = reinterpret_cast<char*>(Encoded.get());
    std::uint32_t pos = 0;
    while (pos < length) {
        Group group;
        // Only the last group can hold fewer than three bytes.
        group.Count = static_cast<int>(std::min<std::uint32_t>(3, length - pos));
        std::memcpy(group.Bytes, Plain.get() + pos, static_cast<std::size_t>(group.Count));
        WriteEncodedGroup(group, out + EncodedLen);
        EncodedLen += 4;
        pos += static_cast<std::uint32_t>(group.Count);
    }
}

void Base64Coder::EncodeText(const char* text) {
    if (text)
        EncodeBytes(text, static_cast<std::uint32_t>(std::strlen(text)));
}

std::string Base64Encode(const std::string& bytes) {
    Base64Coder coder;
    coder.EncodeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return std::string(coder.GetEncoded(), coder.EncodedLength());
}
