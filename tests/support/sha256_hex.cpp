/*
 * Hashes the whole string in one update and returns the digest as the hexadecimal text that
 * release files carry.
 */
#include "sha256_hex.h"

#include "trust/sha256.h"

namespace lumora::test {

std::string sha256Hex(const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return hexDigest(digest.finish());
}

}  // namespace lumora::test
