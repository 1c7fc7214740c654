#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

struct Vector {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
    // RFC 4648 section 10, plus bytes that use the last alphabet characters.
    const Vector vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(base64Encode(v.bytes), v.text) << v.text;
        const Outcome<std::string> decoded = base64Decode(v.text);
        ASSERT_TRUE(decoded.ok()) << v.text << ": " << decoded.error.message();
        EXPECT_EQ(decoded.value, v.bytes) << v.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLengthRemainder) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    for (std::size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
        const std::string bytes = all.substr(0, length);
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        const Outcome<std::string> decoded = base64Decode(text);
        ASSERT_TRUE(decoded.ok()) << decoded.error.message();
        EXPECT_EQ(decoded.value, bytes);
    }
}

TEST(Base64, SkipsCarriageReturnsAndLineFeedsAnywhere) {
    const Vector cases[] = {
        {"foobar", "Zm9v\r\nYmFy"},
        {"foobar", "\nZ\rm\n9vYmFy\r\n"},
        {"f", "Zg=\r\n="},
        {"f", "Zg==\n"},
        {"", "\r\n\r\n"},
    };
    for (const Vector& c : cases) {
        const Outcome<std::string> decoded = base64Decode(c.text);
        ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error.message();
        EXPECT_EQ(decoded.value, c.bytes);
    }
}

TEST(Base64, AcceptsNonZeroUnusedBitsInTheLastCharacter) {
    // "Zg==" is the canonical form of "f"; "Zh==" sets bits that carry no data.
    const Vector cases[] = {{"f", "Zh=="}, {"f", "Zv=="}, {"fo", "Zm9="}, {"fo", "Zm/="}};
    for (const Vector& c : cases) {
        const Outcome<std::string> decoded = base64Decode(c.text);
        ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error.message();
        EXPECT_EQ(decoded.value, c.bytes) << c.text;
    }
}

TEST(Base64, RejectsIllegalCharactersAndWrongPadding) {
    struct Bad {
        std::string text;
        std::size_t offset;  // the byte the message names
    };
    const Bad cases[] = {
        {"Zm9v YmFy", 4},         // space is not skipped
        {"Zm9v\tYmFy", 4},        // nor is tab
        {"Zm-v", 2},              // URL-safe alphabet
        {"Zm_v", 2},
        {std::string("Zm\0v", 4), 2},
        {"Zm9v\xC3\xA9", 4},
        {"=Zm9", 0},              // padding first in a quantum
        {"Z===", 1},              // padding second in a quantum
        {"Zg=a", 3},              // data after padding within a quantum
        {"Zg==Zm9v", 4},          // data after a padded quantum
        {"Zg==\r\nZm9v", 6},
        {"Zm9v=", 4},             // lone padding after a full quantum
        {"Zg===", 4},
        {"Zm9", 3},               // length not a multiple of 4
        {"Zm9vY", 5},
        {"Z", 1},
    };
    for (const Bad& c : cases) {
        const Outcome<std::string> decoded = base64Decode(c.text);
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.error.message(), "illegal base64 data at input byte " + std::to_string(c.offset))
            << c.text;
    }
}

}  // namespace
}  // namespace lumora
