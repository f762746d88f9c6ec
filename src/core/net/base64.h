#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Standard Base64 encoding (RFC 2045 alphabet, "=" fill) with no line breaks at
// all. Nothing in the program reads Base64, so the coder only encodes. Both
// buffers are zero-filled when reserved, so the encoded text can be used as a C
// string. A coder can be reused; its buffers grow only when too small.
class Base64Coder {
public:
    // Up to three plain bytes cut from the input: Bytes[0..Count) are meaningful.
    struct Group {
        unsigned char Bytes[4] = {0, 0, 0, 0};
        int Count = 0;
    };

    Base64Coder() = default;
    virtual ~Base64Coder() = default;
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;

    virtual void EncodeBytes(const void* bytes, std::uint32_t length);
    // Null does nothing.
    virtual void EncodeText(const char* text);

    virtual const char* GetEncoded() const { return reinterpret_cast<const char*>(Encoded.get()); }

    virtual void ReserveEncoded(std::uint32_t size);
    virtual void ReserveDecoded(std::uint32_t size);
    virtual void LoadDecoded(const void* bytes, std::uint32_t length);

    // 4 characters for a group of 1 to 3 plain bytes, "=" standing for the missing ones.
    virtual void WriteEncodedGroup(const Group& group, char* out) const;
    virtual void SplitGroup(unsigned char values[4], const Group& group) const;

    std::int32_t DecodedLength() const { return PlainLength; }
    std::uint32_t EncodedLength() const { return EncodedLen; }
    std::uint32_t DecodedCapacity() const { return PlainCapacity; }
    std::uint32_t EncodedCapacity() const { return EncodedCapacityBytes; }

private:
    std::unique_ptr<unsigned char[]> Plain;
    std::unique_ptr<unsigned char[]> Encoded;
    std::uint32_t PlainCapacity = 0;
    std::uint32_t EncodedCapacityBytes = 0;
    std::int32_t PlainLength = 0;
    std::uint32_t EncodedLen = 0;
};

// The Base64 form of a byte string, in one line.
std::string Base64Encode(const std::string& bytes);
