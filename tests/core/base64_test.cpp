/*
 * Tests Base64Coder: the RFC 4648 vectors, every byte value, and a long input encoded on one line
 * without breaks. It also covers how the coder reuses and grows its output buffer. Encode feeds
 * raw bytes to EncodeBytes and returns the coder's zero-terminated result, which stays in the
 * coder's own buffer and is overwritten by the next encoding.
 */
#include "core/net/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Encode(Base64Coder& coder, const std::string& bytes) {
    coder.EncodeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return coder.GetEncoded();
}

// Bytes 0, 1, …, count-1; with 256 each byte value occurs once.
std::string Range(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

const char* const Range100 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
                             "P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==";

const char* const Range256 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUV"
    "JTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOk"
    "paanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4"
    "+fr7/P3+/w==";

struct Vector {
    std::string Plain;
    std::string Encoded;
};

const Vector Rfc4648[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesRfc4648Vectors) {
    for (const Vector& v : Rfc4648) {
        Base64Coder coder;
        coder.EncodeText(v.Plain.c_str());
        ASSERT_NE(nullptr, coder.GetEncoded()) << v.Plain;
        EXPECT_EQ(v.Encoded, coder.GetEncoded()) << v.Plain;
        // EncodedLength equals the text's size, so it does not count the terminator.
        EXPECT_EQ(v.Encoded.size(), coder.EncodedLength());
    }
}

TEST(Base64, EncodesEveryByteValueInOneLine) {
    Base64Coder coder;
    const std::string hundred = Encode(coder, Range(100));
    // 100 bytes are 33 full groups plus one byte left over: 34 groups of four characters give 136,
    // ending in == padding.
    EXPECT_EQ(136u, hundred.size());
    EXPECT_EQ(Range100, hundred);
    EXPECT_EQ(Range256, Encode(coder, Range(256)));
    EXPECT_EQ("/ufl8Drv4PDu6/w=", Encode(coder, "\xfe\xe7\xe5\xf0:\xef\xe0\xf0\xee\xeb\xfc"));

    const std::string large = Encode(coder, std::string(3000, 'x'));
    // 3000 bytes are exactly 1000 groups, so 4000 characters with no padding and no line breaks.
    EXPECT_EQ(4000u, large.size());
    EXPECT_EQ(std::string::npos, large.find_first_of("\r\n"));
}

TEST(Base64, ReusedCoderReplacesItsResultAndKeepsBuffers) {
    Base64Coder coder;
    Encode(coder, std::string(1500, 'a'));
    const std::uint32_t capacity = coder.EncodedCapacity();
    // 1500 input bytes reserve twice that, 3000, rounded up to the next multiple of 4096.
    EXPECT_EQ(4096u, capacity);
    const char* buffer = coder.GetEncoded();

    EXPECT_EQ("Zm9v", Encode(coder, "foo"));
    EXPECT_EQ(4u, std::strlen(coder.GetEncoded())); // nothing of the longer text is left behind
    // The same pointer: the shorter result is written into the buffer kept from before.
    EXPECT_EQ(buffer, coder.GetEncoded());
    EXPECT_EQ(capacity, coder.EncodedCapacity());

    coder.EncodeText("");
    EXPECT_STREQ("", coder.GetEncoded());
    // A null text gives the same empty result as an empty one.
    coder.EncodeText(nullptr);
    EXPECT_STREQ("", coder.GetEncoded());
}

TEST(Base64, ReservesTheNextMultipleOf4096AboveTheSize) {
    Base64Coder coder;
    // Even a size of 0 reserves one whole block.
    coder.ReserveEncoded(0);
    EXPECT_EQ(4096u, coder.EncodedCapacity());
    coder.ReserveEncoded(4095);
    EXPECT_EQ(4096u, coder.EncodedCapacity());
    coder.ReserveEncoded(4096); // the encoded text must stay zero-terminated
    EXPECT_EQ(8192u, coder.EncodedCapacity());
    coder.ReserveEncoded(100); // never shrinks
    EXPECT_EQ(8192u, coder.EncodedCapacity());

    // 2048 bytes ask for 4096, below the 8192 already held, so the capacity stays; the decoded
    // side reports 4096 after the encoding.
    Encode(coder, std::string(2048, 'b')); // reserves twice the input
    EXPECT_EQ(8192u, coder.EncodedCapacity());
    EXPECT_EQ(4096u, coder.DecodedCapacity());
}

} // namespace
