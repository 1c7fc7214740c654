// Engine::checkContent: the archive in the store is exactly the one the
// release names, and a safe, complete game.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/engine.h"
#include "support/game_archive.h"
#include "support/test_releases.h"
#include "support/test_support.h"
#include "trust/sha256.h"

namespace lumora {
namespace {

using test::TempDir;
using test::writeFile;

// Fixture: each test gets a fresh engine rooted in its own temporary directory, with the test
// public key and a baseline at sequence 1.
class ContentCheck : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.root = dir_ / "save";
        engine_.baselineVersion = "0.2.0";
        engine_.baselineSequence = 1;
        engine_.publicKey = test::testPublicKey();
        // init returns a false error on success; ASSERT stops the test if init fails, before any
        // content is stored.
        ASSERT_FALSE(engine_.init());
    }

    // A release naming `archive`, which lies in the store under its name.
    Release stored(const std::string& archive) {
        // The release's digest and length come from the same bytes that are written, so an
        // unmodified archive matches by construction.
        Sha256 digest;
        digest.update(archive.data(), archive.size());
        Release release = test::releaseOf(2);
        release.SHA256 = hexDigest(digest.finish());
        release.Bytes = static_cast<int64_t>(archive.size());
        // engine_.content(release) is the path checkContent reads for this release, so the archive
        // lands where the check looks.
        writeFile(engine_.content(release), archive);
        return release;
    }

    TempDir dir_;
    Engine engine_;
};

TEST_F(ContentCheck, AcceptsTheNamedArchiveAndRefusesAnyOther) {
    const std::string archive = test::gameArchive("content", 5000);
    const Release release = stored(archive);
    EXPECT_FALSE(engine_.checkContent(release));

    Release shorter = release;
    // A length off by one in either direction gets the same message.
    shorter.Bytes -= 1;
    EXPECT_EQ(engine_.checkContent(shorter).message(), "update length mismatch");
    Release longer = release;
    longer.Bytes += 1;
    EXPECT_EQ(engine_.checkContent(longer).message(), "update length mismatch");

    std::string altered = archive;
    // Flipping one bit keeps the length unchanged, so only the digest comparison can catch it.
    altered[archive.size() / 2] ^= 0x20;  // inside the padding entry's data
    writeFile(engine_.content(release), altered);
    EXPECT_EQ(engine_.checkContent(release).message(), "update hash mismatch");
    // The check never removes what it refused.
    EXPECT_EQ(test::readFile(engine_.content(release)), altered);
}

TEST_F(ContentCheck, TheRightBytesMustStillBeACompleteGame) {
    // gameArchive would also add conf.lua; without it the bytes match the release, yet the game is
    // refused as incomplete.
    const Release release = stored(test::zipArchive({{"main.lua", "x"}, {"native_updates.lua", "y"}}));
    EXPECT_EQ(engine_.checkContent(release).message(), "incomplete game update");
    const Release notZip = stored("plain text, not an archive");
    Error error = engine_.checkContent(notZip);
    EXPECT_TRUE(error);
    EXPECT_EQ(error.message().rfind("zip: ", 0), 0u) << error.message();
}

TEST_F(ContentCheck, OnlyARegularFileCounts) {
    // Nothing was written at this release's content path, so the check reports not found rather
    // than a mismatch.
    Release release = test::releaseOf(2);
    EXPECT_TRUE(engine_.checkContent(release).isNotFound());

    ASSERT_EQ(mkdir(engine_.content(release).c_str(), 0700), 0);
    EXPECT_EQ(engine_.checkContent(release).message(), "update file is not a regular file");

    const std::string archive = test::gameArchive("linked");
    Release linked = stored(archive);
    const std::string real = dir_ / "real.love";
    writeFile(real, archive);
    ASSERT_EQ(unlink(engine_.content(linked).c_str()), 0);
    // The link target holds exactly the named bytes, yet a symbolic link at the content path is
    // still refused.
    ASSERT_EQ(symlink(real.c_str(), engine_.content(linked).c_str()), 0);
    EXPECT_EQ(engine_.checkContent(linked).message(), "update file is not a regular file");
}

}  // namespace
}  // namespace lumora
