#include "lifecycle_fixture.h"

#include "codec/base64.h"
#include "codec/json.h"
#include "support/game_archive.h"
#include "trust/ed25519.h"
#include "trust/release_rules.h"
#include "trust/sha256.h"

namespace lumora::test {

namespace {

// RFC 8032 section 7.1, test 1.
std::string testSeed() {
    const std::string hex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::string signature(const std::string& message) {
    Outcome<std::string> signed_ = ed25519::sign(testSeed(), message);
    EXPECT_TRUE(signed_.ok()) << signed_.error.message();
    return signed_.value;
}

}  // namespace

Release releaseOf(int64_t sequence, const std::string& version) {
    Release release;
    release.Schema = 1;
    release.Sequence = sequence;
    release.Version = version;
    release.Source = "lifecycle";
    release.Runtime = kRuntimeTag;
    release.URL = "https://updates.example.com/release-" + std::to_string(sequence) + ".love";
    release.SHA256 = std::string(64, 'a');
    release.Bytes = 1234;
    release.Notes = "Release " + std::to_string(sequence);
    return release;
}

Envelope signedEnvelope(const Release& release) {
    const std::string payload = json::encode(release);
    return Envelope{base64Encode(payload), base64Encode(signature(payload))};
}

Envelope signedEnvelope(int64_t sequence, const std::string& version) {
    return signedEnvelope(releaseOf(sequence, version));
}

Envelope wronglySigned(int64_t sequence) {
    Envelope envelope = signedEnvelope(sequence);
    envelope.Signature = base64Encode(signature("other bytes"));
    return envelope;
}

void LifecycleTest::SetUp() {
    root_ = dir_ / "save";
    engine_.root = root_;
    engine_.feedURL = "https://127.0.0.1:9/updates/stable.json";
    engine_.baselineVersion = "0.2.0";
    engine_.baselineSequence = 1;
    Outcome<ed25519::KeyPair> keys = ed25519::keyPairFromSeed(testSeed());
    ASSERT_TRUE(keys.ok()) << keys.error.message();
    engine_.publicKey = keys.value.publicKeyBytes();
    Error prepared = engine_.init();
    ASSERT_FALSE(prepared) << prepared.message();
}

Release LifecycleTest::storedRelease(int64_t sequence, const std::string& version) {
    const std::string archive = gameArchive("release-" + std::to_string(sequence));
    Sha256 digest;
    digest.update(archive.data(), archive.size());
    Release release = releaseOf(sequence, version);
    release.SHA256 = hexDigest(digest.finish());
    release.Bytes = static_cast<int64_t>(archive.size());
    writeFile(storePath("content/" + release.SHA256 + ".love"), archive);
    return release;
}

void LifecycleTest::writeState(const std::optional<Envelope>& active, const std::optional<Envelope>& previous,
                               bool trial, int64_t highest) {
    writeFile(statePath(), json::encode(State{active, previous, trial, highest}));
}

}  // namespace lumora::test
