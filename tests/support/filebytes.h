#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Hand-made record file bytes, so tests state the file format independently of
// the code that writes it.

// An int32: four bytes, lowest first.
inline std::string Le(std::int32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

// A string: its length, then its bytes.
inline std::string Str(const std::string& s) {
    return Le(static_cast<std::int32_t>(s.size())) + s;
}

inline std::string Byte(unsigned char b) {
    return std::string(1, static_cast<char>(b));
}

// A date and time: the eight bytes of the double.
inline std::string Time(double t) {
    char raw[8];
    std::memcpy(raw, &t, 8);
    return std::string(raw, 8);
}

// The magic and the format version that open a file.
inline std::string Header(std::int32_t version = 33) {
    return Str("Vorlinex") + Le(version);
}

// The bits of a double, to compare times exactly.
inline std::uint64_t BitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

// The pieces above in a chain, which a test extends with its own records:
//   struct Bytes : RecordBytes<Bytes> { Bytes& Letter(const TLetter& l); };
//   Bytes().Header().Int(1).Letter(l).Data
template <typename Self> struct RecordBytes {
    std::string Data;

    Self& Int(std::int32_t v) { return Append(Le(v)); }
    Self& Str(const std::string& s) { return Append(::Str(s)); }
    Self& Time(double t) { return Append(::Time(t)); }
    Self& Byte(std::uint8_t b) { return Append(::Byte(b)); }
    Self& Header(std::int32_t version = 33) { return Append(::Header(version)); }

private:
    Self& Append(const std::string& bytes) {
        Data += bytes;
        return static_cast<Self&>(*this);
    }
};
