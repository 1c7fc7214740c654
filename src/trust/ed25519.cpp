/*
 * Wraps libcrypto's Ed25519 and random-byte calls behind an interface of raw byte strings. Each
 * entry point builds an EVP_PKEY from the raw seed or public key and holds it in a unique_ptr, so
 * the key is freed on every return path. Sizes are checked before libcrypto is called. Each
 * failure goes through cryptoFailure, which puts the newest queued libcrypto reason into the
 * message and empties the queue. keyPairFromSeed and sign both build their key with privateKeyOf.
 */
#include "trust/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace lumora {

namespace {

// Deleter that lets unique_ptr release an EVP_PKEY with libcrypto's own free function; MdCtxFree
// below does the same for digest contexts.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Gives the view's bytes as the unsigned pointer libcrypto takes; callers always pass the length
// separately, from the view's size().
const unsigned char* bytes(std::string_view text) {
    // libcrypto wants a valid pointer even for an empty message.
    static const unsigned char empty = 0;
    return text.empty() ? &empty : reinterpret_cast<const unsigned char*>(text.data());
}

// The failure `what`, with libcrypto's reason when it left one; the error
// queue is emptied either way so that nothing stale reaches later callers.
Error cryptoFailure(const std::string& what) {
    // ERR_peek_last_error reads the newest queued error without removing it; a result of 0 means
    // libcrypto queued nothing, and the message is then just `what`.
    const unsigned long code = ERR_peek_last_error();
    std::string message = what;
    if (code != 0) {
        char reason[256];
        // ERR_error_string_n writes at most sizeof reason bytes, NUL included, so a long reason is
        // cut short instead of running past the array.
        ERR_error_string_n(code, reason, sizeof reason);
        message += ": ";
        message += reason;
    }
    ERR_clear_error();
    return Error::failure(std::move(message));
}

Pkey privateKeyOf(std::string_view seed) {
    // Returns a null Pkey when libcrypto cannot build the key; each caller turns that into its own
    // failure message.
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), seed.size()));
}

}  // namespace

Error secureRandom(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    // RAND_bytes takes an int count: fill large buffers piece by piece.
    while (size > 0) {
        // Example: with a 64-bit size_t, a size of 5,000,000,000 takes INT_MAX (2,147,483,647)
        // twice, then 705,032,706.
        const size_t piece = size < static_cast<size_t>(INT_MAX) ? size : static_cast<size_t>(INT_MAX);
        // RAND_bytes returns 1 only on success; any other value stops the loop, and the rest of
        // the buffer is not filled.
        if (RAND_bytes(out, static_cast<int>(piece)) != 1) return cryptoFailure("secure random source failed");
        out += piece;
        size -= piece;
    }
    // A default Error means success; a size of 0 skips the loop and reaches this line directly.
    return {};
}

namespace ed25519 {

std::string KeyPair::privateKey() const {
    // Seed first, then public key: 32 + 32 = 64 bytes, which is kPrivateKeySize.
    std::string key(reinterpret_cast<const char*>(seed.data()), seed.size());
    key.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    return key;
}

std::string KeyPair::publicKeyBytes() const {
    return std::string(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
}

Outcome<KeyPair> keyPairFromSeed(std::string_view seed) {
    // The size check comes first, so libcrypto is only ever handed a 32-byte seed.
    if (seed.size() != kSeedSize) return Error::failure("ed25519 seed must be 32 bytes");
    Pkey key = privateKeyOf(seed);
    if (!key) return cryptoFailure("cannot load ed25519 seed");
    KeyPair pair;
    // length starts as the buffer's capacity and libcrypto overwrites it with the count it wrote;
    // any count other than 32 is treated as failure.
    size_t length = pair.publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pair.publicKey.data(), &length) != 1 ||
        length != pair.publicKey.size()) {
        return cryptoFailure("cannot derive ed25519 public key");
    }
    // The seed is copied only once the public key is known, so a returned pair always has both
    // halves filled.
    std::memcpy(pair.seed.data(), seed.data(), kSeedSize);
    return pair;
}

Outcome<KeyPair> generateKeyPair() {
    std::array<uint8_t, kSeedSize> seed{};
    // RAND_priv_bytes draws from libcrypto's generator for private values, which is separate from
    // the one RAND_bytes in secureRandom uses.
    if (RAND_priv_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
        return cryptoFailure("secure random source failed");
    }
    Outcome<KeyPair> pair =
        keyPairFromSeed(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
    // The local seed is wiped whether or not keyPairFromSeed succeeded; OPENSSL_cleanse is a wipe
    // the compiler does not drop as a dead store. The returned pair keeps its own copy.
    OPENSSL_cleanse(seed.data(), seed.size());
    return pair;
}

Outcome<std::string> sign(std::string_view seed, std::string_view message) {
    if (seed.size() != kSeedSize) return Error::failure("ed25519 seed must be 32 bytes");
    Pkey key = privateKeyOf(seed);
    if (!key) return cryptoFailure("cannot load ed25519 seed");
    MdCtx context(EVP_MD_CTX_new());
    if (!context) return cryptoFailure("cannot allocate a signing context");
    // Ed25519 hashes internally: no digest is named.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return cryptoFailure("cannot start ed25519 signing");
    }
    // The buffer is pre-sized to 64 bytes and length tells EVP_DigestSign its capacity; a
    // signature of any other length is rejected.
    std::string signature(kSignatureSize, '\0');
    size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes(message), message.size()) != 1 ||
        length != kSignatureSize) {
        return cryptoFailure("ed25519 signing failed");
    }
    return signature;
}

bool verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // Wrong sizes return false before anything is allocated.
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
    // Bytes that libcrypto rejects as a public key leave key null, which the conjunction below
    // turns into false.
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()));
    MdCtx context(EVP_MD_CTX_new());
    // libcrypto rejects a signature whose scalar S is not below the group
    // order, so a valid signature cannot be altered into a second valid one.
    const bool valid = key && context &&
                       EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message),
                                        message.size()) == 1;
    // Failed key loading or a failed verification can leave errors queued; clearing them keeps the
    // verdict a plain bool and keeps stale reasons out of later cryptoFailure messages.
    ERR_clear_error();
    return valid;
}

}  // namespace ed25519

}  // namespace lumora
