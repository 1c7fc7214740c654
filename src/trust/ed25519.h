// Ed25519 signatures (RFC 8032, pure variant: no pre-hashing, no context)
// and the secure random source, over OpenSSL's libcrypto.
//
// Keys and signatures travel as raw bytes: a 32-byte seed (the private
// key), a 32-byte public key, a 64-byte signature. The 64-byte form of a
// private key is the seed followed by its public key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumora::ed25519 {

constexpr size_t kSeedSize = 32;
constexpr size_t kPublicKeySize = 32;
constexpr size_t kPrivateKeySize = kSeedSize + kPublicKeySize;
constexpr size_t kSignatureSize = 64;

struct KeyPair {
    std::array<uint8_t, kSeedSize> seed{};
    std::array<uint8_t, kPublicKeySize> publicKey{};

    // The 64-byte private key: seed, then public key.
    std::string privateKey() const;
    // The public key as a byte string, the form verify() takes.
    std::string publicKeyBytes() const;
};

// A fresh key pair whose seed comes from the secure random source.
Outcome<KeyPair> generateKeyPair();

// The key pair of a given 32-byte seed; fails when the seed has another size.
Outcome<KeyPair> keyPairFromSeed(std::string_view seed);

// The 64-byte signature of `message` under the key with this 32-byte seed.
// Signing is deterministic: the same seed and message give the same bytes.
Outcome<std::string> sign(std::string_view seed, std::string_view message);

// True only when `signature` is a valid signature of exactly `message` under
// `publicKey`. False when the key is not 32 bytes, the signature is not 64
// bytes, the key is not a valid curve point, or the signature's scalar is not
// reduced (below the group order). Never fails otherwise; any input is safe.
bool verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace lumora::ed25519

namespace lumora {

// Fills `buffer` with `size` bytes from the cryptographically secure random
// source.
Error secureRandom(void* buffer, size_t size);

}  // namespace lumora
