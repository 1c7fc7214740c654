/*
 * Prepares each lifecycle test with an engine rooted at a fresh "save" directory, a baseline of
 * 0.2.0 at sequence 1, and the test public key, then runs init so that the store exists. The
 * helpers put a real archive into the content directory under its digest, and write state.json
 * directly as encoded JSON.
 */
#include "lifecycle_fixture.h"

#include "codec/json.h"
#include "support/game_archive.h"
#include "support/sha256_hex.h"

namespace lumora::test {

void LifecycleTest::SetUp() {
    root_ = dir_ / "save";
    engine_.root = root_;
    engine_.feedURL = "https://127.0.0.1:9/updates/stable.json";
    engine_.baselineVersion = "0.2.0";
    engine_.baselineSequence = 1;
    engine_.publicKey = testPublicKey();
    Error prepared = engine_.init();
    // If init fails, ASSERT stops the test before it can run against a store that is missing.
    ASSERT_FALSE(prepared) << prepared.message();
}

Release LifecycleTest::storedRelease(int64_t sequence, const std::string& version) {
    const std::string archive = gameArchive("release-" + std::to_string(sequence));
    Release release = releaseOf(sequence, version);
    // The digest and size come from the actual archive, and the file is named by that digest, so
    // the release passes the content check.
    release.SHA256 = sha256Hex(archive);
    release.Bytes = static_cast<int64_t>(archive.size());
    writeFile(storePath("content/" + release.SHA256 + ".love"), archive);
    return release;
}

void LifecycleTest::writeState(const std::optional<Envelope>& active, const std::optional<Envelope>& previous,
                               bool trial, int64_t highest) {
    writeFile(statePath(), json::encode(State{active, previous, trial, highest}));
}

}  // namespace lumora::test
