#include "trust/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

std::string digestOf(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    Sha256Digest digest = hash.finish();
    EXPECT_FALSE(hash.error()) << hash.error().message();
    return hexDigest(digest);
}

// Known digests from FIPS 180-2 and the usual reference values.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1, '\0'), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digestOf(c.input), c.digest) << "input of " << c.input.size() << " bytes";
    }
}

// A million "a" fed in uneven pieces (1, 2, 3, ... bytes, then the rest)
// gives the reference digest, the same as feeding it at once.
TEST(Sha256, MillionAInUnevenPiecesEqualsOneShot) {
    const std::string input(1000000, 'a');
    const char* expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

    Sha256 pieces;
    size_t offset = 0;
    for (size_t piece = 1; offset < input.size(); piece = piece % 977 + 1) {
        const size_t take = std::min(piece, input.size() - offset);
        pieces.update(input.data() + offset, take);
        offset += take;
    }
    EXPECT_EQ(hexDigest(pieces.finish()), expected);
    EXPECT_FALSE(pieces.error());
    EXPECT_EQ(digestOf(input), expected);
}

// Every split of a message that spans several 64-byte blocks, including
// empty pieces, gives the digest of the whole.
TEST(Sha256, EverySplitPointGivesTheSameDigest) {
    std::string input;
    for (int i = 0; i < 200; ++i) input.push_back(static_cast<char>(i * 37 + 11));
    const std::string whole = digestOf(input);
    for (size_t split = 0; split <= input.size(); ++split) {
        Sha256 hash;
        hash.update(input.data(), split);
        hash.update(nullptr, 0);
        hash.update(input.data() + split, input.size() - split);
        ASSERT_EQ(hexDigest(hash.finish()), whole) << "split at " << split;
    }
}

TEST(Sha256, MovedHashContinuesTheStream) {
    Sha256 first;
    first.update("ab", 2);
    Sha256 second(std::move(first));
    second.update("c", 1);
    Sha256 third;
    third = std::move(second);
    EXPECT_EQ(hexDigest(third.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(third.error());
}

// A spent hash does not pretend to produce a digest again.
TEST(Sha256, UseAfterFinishIsAFailure) {
    Sha256 finishedTwice;
    finishedTwice.finish();
    EXPECT_FALSE(finishedTwice.error());
    EXPECT_EQ(finishedTwice.finish(), Sha256Digest{});
    EXPECT_TRUE(finishedTwice.error());

    Sha256 fedLate;
    fedLate.finish();
    fedLate.update("x", 1);
    EXPECT_TRUE(fedLate.error());
}

TEST(Sha256, HexDigestIsLowerCaseAndKeepsLeadingZeros) {
    Sha256Digest digest{};
    digest[0] = 0x00;
    digest[1] = 0x0f;
    digest[2] = 0xf0;
    digest[3] = 0xab;
    digest[31] = 0xff;
    EXPECT_EQ(hexDigest(digest), "000ff0ab" + std::string(54, '0') + "ff");
}

}  // namespace
}  // namespace lumora
