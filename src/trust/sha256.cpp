/*
 * Streams bytes into a libcrypto digest context and keeps only the first failure. After a failure,
 * update does nothing and finish returns an all-zero digest. The constructor, update and finish
 * all report through fail, which also empties libcrypto's error queue. In update and finish, a
 * null context, as a moved-from object holds, takes the same branch as a finished one.
 */
#include "trust/sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <utility>

namespace lumora {

namespace {

// The digest implementation is looked up once per process; every hash
// after that skips the provider lookup. It lives until the process ends.
const EVP_MD* sha256Method() {
    static const EVP_MD* const method = [] {
        // EVP_MD_fetch returns null when no provider offers SHA256; the error it queued is then
        // cleared and the built-in EVP_sha256 table is used instead.
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (fetched == nullptr) {
            ERR_clear_error();
            fetched = EVP_sha256();
        }
        return fetched;
    }();
    return method;
}

}  // namespace

Sha256::Sha256() {
    context_ = EVP_MD_CTX_new();
    if (context_ == nullptr) {
        fail("cannot allocate a SHA-256 context");
        // Returning here keeps EVP_DigestInit_ex from being called with a null context.
        return;
    }
    if (EVP_DigestInit_ex(context_, sha256Method(), nullptr) != 1) {
        fail("cannot start SHA-256");
    }
}

// EVP_MD_CTX_free accepts null, which covers an object whose constructor failed and a moved-from
// object.
Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      finished_(other.finished_),
      error_(std::move(other.error_)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        // The current context is freed before the other's is taken; the self-check keeps a
        // self-move from freeing the context it would then take.
        EVP_MD_CTX_free(context_);
        context_ = std::exchange(other.context_, nullptr);
        finished_ = other.finished_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void Sha256::fail(const char* what) {
    ERR_clear_error();
    // Only the first message is kept; later failures still clear the queue but leave error_ as it
    // was.
    if (!error_) {
        error_ = Error::failure(what);
    }
}

void Sha256::update(const void* data, size_t size) {
    if (error_) {
        return;
    }
    if (finished_ || context_ == nullptr) {
        fail("SHA-256 fed after it was finished");
        return;
    }
    if (size == 0) {
        return;
    }
    if (EVP_DigestUpdate(context_, data, size) != 1) {
        fail("SHA-256 update failed");
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (error_) {
        return digest;
    }
    if (finished_ || context_ == nullptr) {
        fail("SHA-256 finished twice");
        return digest;
    }
    // finished_ is set before the final call, so a failed finish also leaves the object spent.
    finished_ = true;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
        // A partly written digest is zeroed, so a failure never yields bytes that could pass for a
        // real digest.
        digest.fill(0);
        fail("SHA-256 finish failed");
    }
    return digest;
}

std::string hexDigest(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        // Example: byte 0xA7 gives digits[10], 'a', then digits[7], '7'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

}  // namespace lumora
