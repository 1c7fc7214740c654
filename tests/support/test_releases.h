// Releases signed in the test by the well-known RFC 8032 test-1 key, the
// key the test build of the program and test engines trust.
#pragma once

#include <cstdint>
#include <string>

#include "trust/release.h"

namespace lumora::test {

// The trusted public key, 32 raw bytes.
std::string testPublicKey();

// A release that meets every rule, with the given sequence and version.
Release releaseOf(int64_t sequence, const std::string& version = "0.3.0");

// An envelope carrying exactly `payload`, signed with the test key.
Envelope signedPayload(const std::string& payload);

// The envelope of `release`, signed with the test key.
Envelope signedEnvelope(const Release& release);
Envelope signedEnvelope(int64_t sequence, const std::string& version = "0.3.0");

// An envelope whose signature belongs to other bytes than its payload.
Envelope wronglySigned(int64_t sequence);

}  // namespace lumora::test
