// SHA-256 over a stream of bytes, computed by OpenSSL's libcrypto (which
// uses the CPU's SHA instructions where it has them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

struct evp_md_ctx_st;

namespace lumora {

using Sha256Digest = std::array<uint8_t, 32>;

// Feed bytes with update() in pieces of any size, then call finish() once.
// The digest depends only on the bytes, never on how they were split.
//
// Should libcrypto fail (it can only run out of memory here), the object
// remembers the first failure: update() then does nothing, finish() returns
// an all-zero digest and error() tells why. Callers that compare the digest
// with an expected one check error() first.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    // The digest of everything fed so far. The object is spent afterwards:
    // further calls to update() or finish() record a failure.
    Sha256Digest finish();

    const Error& error() const { return error_; }

private:
    void fail(const char* what);

    evp_md_ctx_st* context_ = nullptr;
    bool finished_ = false;
    Error error_;
};

// The digest as 64 lower-case hexadecimal digits.
std::string hexDigest(const Sha256Digest& digest);

}  // namespace lumora
