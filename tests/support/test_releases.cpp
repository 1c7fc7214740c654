/*
 * Builds signed release envelopes for tests. releaseOf fills a Release with fixed fields that vary
 * only by sequence and version. signedEnvelope JSON-encodes a release, and signedPayload
 * base64-encodes the payload together with an Ed25519 signature made from the fixed test seed.
 * wronglySigned keeps a proper payload but swaps in a signature over other bytes.
 */
#include "test_releases.h"

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "codec/json.h"
#include "trust/ed25519.h"
#include "trust/release_rules.h"

namespace lumora::test {

namespace {

// Reads two hex digits per byte; a trailing odd digit is dropped.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// RFC 8032 section 7.1, test 1.
const std::string& testSeed() {
    // Built once on first use and shared by every signature.
    static const std::string seed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    return seed;
}

std::string signature(const std::string& message) {
    Outcome<std::string> signed_ = ed25519::sign(testSeed(), message);
    // A signing failure marks the running test as failed but still returns whatever value the
    // Outcome holds, so the caller carries on.
    EXPECT_TRUE(signed_.ok()) << signed_.error.message();
    return signed_.value;
}

}  // namespace

std::string testPublicKey() {
    static const std::string key = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    return key;
}

Release releaseOf(int64_t sequence, const std::string& version) {
    Release release;
    release.Schema = 1;
    release.Sequence = sequence;
    release.Version = version;
    release.Source = "lifecycle";
    release.Runtime = kRuntimeTag;
    // Sequence 7 gives release-7.love and the notes "Release 7"; the hash is 64 'a' characters,
    // well-formed but matching no real file.
    release.URL = "https://updates.example.com/release-" + std::to_string(sequence) + ".love";
    release.SHA256 = std::string(64, 'a');
    release.Bytes = 1234;
    release.Notes = "Release " + std::to_string(sequence);
    return release;
}

Envelope signedPayload(const std::string& payload) {
    return Envelope{base64Encode(payload), base64Encode(signature(payload))};
}

Envelope signedEnvelope(const Release& release) { return signedPayload(json::encode(release)); }

Envelope signedEnvelope(int64_t sequence, const std::string& version) {
    return signedEnvelope(releaseOf(sequence, version));
}

Envelope wronglySigned(int64_t sequence) {
    Envelope envelope = signedEnvelope(sequence);
    // The payload stays the one built from this sequence and version "0.3.0"; only the signature
    // is replaced.
    envelope.Signature = base64Encode(signature("other bytes"));
    return envelope;
}

}  // namespace lumora::test
