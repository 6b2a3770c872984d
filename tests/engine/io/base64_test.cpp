// Tests for base64 encoding and strict decoding.
#include "engine/io/base64.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct Vector
{
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector RFC_VECTORS[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesAndDecodesTheRfcVectors)
{
    for (const Vector& v : RFC_VECTORS)
    {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(base64_encode(std::string_view(v.plain)), v.encoded);
        EXPECT_EQ(base64_decode(v.encoded), std::optional<std::string>(v.plain));
    }
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLength)
{
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i)
    {
        all.push_back(static_cast<uint8_t>(255 - i));
    }
    for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u})
    {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64_decode_bytes(text), bytes);
    }
    // The two alphabet characters beyond letters and digits.
    EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

TEST(Base64Test, RejectsAnythingButTheCanonicalForm)
{
    const char* bad[] = {
        "Zg",         // length not a multiple of 4
        "Zg=",        // short padding
        "Zm9vY",      // stray character
        "Zg=a",       // data after padding
        "Z===",       // too much padding
        "====",       // only padding
        "Zg==Zm9v",   // padding inside
        "Zm9v YmFy",  // white space
        "Zm9v\nYmFy",
        "Zm9v-_==",  // URL alphabet
        "Zm9v\x80\x80==",
        "Zh==",  // unused bits set (would also decode to "f")
        "Zm9=",  // unused bits set (would also decode to "fo")
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_decode(text), std::nullopt);
    }
    EXPECT_EQ(base64_decode(std::string_view("Zm\0v", 4)), std::nullopt);
}

}  // namespace
}  // namespace engine
