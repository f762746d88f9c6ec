#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Standard Base64 (RFC 2045 alphabet, "=" fill) with no line breaks at all.
// Both buffers are zero-filled when reserved, so the encoded text can be used as
// a C string. A coder can be reused; its buffers grow only when too small.
class Base64Coder {
public:
    // A few bytes cut from the stream: Bytes[0..Count) are meaningful (1 to 4).
    struct Group {
        unsigned char Bytes[4] = {0, 0, 0, 0};
        int Count = 0;
    };

    Base64Coder() = default;
    virtual ~Base64Coder() = default;
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;

    virtual void EncodeBytes(const void* bytes, std::uint32_t length);
    // Returns the number of kept characters, or, when a partial group was left
    // at the end, the number of characters in the full groups.
    virtual std::uint32_t DecodeBytes(const char* text, std::uint32_t length);
    // Null does nothing.
    virtual void EncodeText(const char* text);
    // Null gives 0.
    virtual std::uint32_t DecodeText(const char* text);

    virtual const unsigned char* GetDecoded() const { return Plain.get(); }
    virtual const char* GetEncoded() const { return reinterpret_cast<const char*>(Encoded.get()); }

    virtual void ReserveEncoded(std::uint32_t size);
    virtual void ReserveDecoded(std::uint32_t size);
    // Copies text without the skipped characters.
    virtual void LoadEncoded(const char* text, std::uint32_t length);
    virtual void LoadDecoded(const void* bytes, std::uint32_t length);

    // 4 characters for a group of 1 to 3 plain bytes, "=" standing for the missing ones.
    virtual void WriteEncodedGroup(const Group& group, char* out) const;
    // 3 bytes for a group of 4 values; returns how many of them are real bytes.
    virtual int WriteDecodedGroup(const Group& group, unsigned char* out) const;
    virtual void SplitGroup(unsigned char values[4], const Group& group) const;
    virtual void JoinGroup(unsigned char bytes[3], const unsigned char values[4]) const;
    // Bell to carriage return, and space: dropped from encoded input.
    virtual bool IsSkippedChar(unsigned char c) const;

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
