// Servers that work against the program, through the built binary: a body
// that never ends, redirect loops for the feed and the archive, an archive
// host whose certificate names another host, and a redirect chain that drops
// to plain HTTP after an https hop.
#include <chrono>

#include "creation_watch.h"
#include "feed_text.h"
#include "support/game_archive.h"
#include "support/sha256_hex.h"
#include "updater_world.h"

namespace lumora::test {
namespace {

using ResultMap = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HostileServer : public UpdaterWorld {
protected:
    // A stage that must fail before anything is stored: the message
    // contains `part`, no download file was ever created, nothing is staged.
    void expectRefusedStage(const std::string& part) {
        prepareStore();
        CreationWatch watch(storePath("content"));
        Answer answer = run("stage");
        watch.pump(0);
        EXPECT_EQ(answer.process.exitCode, 1);
        EXPECT_EQ(answer["status"], "error");
        EXPECT_TRUE(contains(answer["message"], part)) << answer["message"];
        EXPECT_EQ(answer.process.err, answer["message"] + "\n");
        EXPECT_TRUE(downloadsAmong(watch.names()).empty());
        EXPECT_TRUE(listDir(storePath("content")).empty());
        EXPECT_FALSE(exists(storePath("ready.json")));
    }
};

TEST_F(HostileServer, AnEndlessBodyWithoutLengthStopsOneBufferPastTheReleaseSize) {
    constexpr int64_t kBuffer = 131072;
    Published release = signRelease(2, "0.3.0", gameArchive("endless", 300000));
    const int64_t bytes = static_cast<int64_t>(release.archive.size());
    serveFeed(release);
    Route endless;
    endless.endless = true;
    endless.rate = 1000000;  // slow enough that the download file can be caught before it goes
    server().setRoute(release.urlPath, endless);
    prepareStore();

    CreationWatch watch(storePath("content"));
    SpawnedProgram program =
        startProgram({"stage", "-root", root(), "-job", "endless"}, Output::file(dir() / "endless.err"));
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (!program.ended() && Clock::now() < giveUp) watch.pump(5, ".download-");
    watch.pump(0, ".download-");
    if (!program.ended()) {
        program.kill();
        FAIL() << "the download did not stop by itself";
    }
    EXPECT_EQ(program.wait(), 1);

    const std::string resultPath = storePath("result-endless.txt");
    ASSERT_TRUE(exists(resultPath)) << readFile(dir() / "endless.err");
    EXPECT_EQ(decodeResult(readFile(resultPath)),
              (ResultMap{{"status", "error"}, {"message", "download failed length/signature hash verification"}}));
    // The one download file: it took more than the release's size, and at
    // most one buffer more.
    ASSERT_EQ(downloadsAmong(watch.names()).size(), 1u);
    const std::vector<int64_t> sizes = watch.heldSizes();
    ASSERT_EQ(sizes.size(), 1u) << "the download file was gone before it could be opened";
    RecordProperty("release_bytes", std::to_string(bytes));
    RecordProperty("bytes_written", std::to_string(sizes[0]));
    EXPECT_GT(sizes[0], bytes);
    EXPECT_LE(sizes[0], bytes + kBuffer);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(listDir(storePath("content")).empty());
    EXPECT_FALSE(exists(storePath("ready.json")));
}

TEST_F(HostileServer, RedirectLoopsEndAfterFiveRequests) {
    Published release = signRelease(2, "0.3.0", gameArchive("loop"));
    struct Case {
        const char* what;
        std::string start;  // where the loop begins
    };
    const Case cases[] = {{"feed", kFeedPath}, {"archive", release.urlPath}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().reset();
        serveFeed(release);
        // A -> B -> A -> ...
        const std::string other = "/loop/other";
        Route toOther;
        toOther.redirect = server().url(other);
        server().setRoute(c.start, toOther);
        Route back;
        back.redirect = server().url(c.start);
        server().setRoute(other, back);

        removeTree(root());
        expectRefusedStage("too many update redirects");
        EXPECT_EQ(requestsFor(c.start) + requestsFor(other), 5u);
        EXPECT_EQ(requestsFor(c.start), 3u);
    }

    // check follows the same policy for the feed.
    server().reset();
    serveFeed(release);
    Route toOther;
    toOther.redirect = server().url("/loop/other");
    server().setRoute(kFeedPath, toOther);
    Route back;
    back.redirect = server().url(kFeedPath);
    server().setRoute("/loop/other", back);
    Answer checked = run("check");
    EXPECT_EQ(checked.process.exitCode, 1);
    EXPECT_EQ(checked["status"], "error");
    EXPECT_TRUE(contains(checked["message"], "too many update redirects")) << checked["message"];
    EXPECT_EQ(server().requests().size(), 5u);
}

TEST_F(HostileServer, AnArchiveRedirectThatDropsToPlainHttpAfterAnHttpsHopIsRefused) {
    Published release = signRelease(2, "0.3.0", gameArchive("drop"));
    serveFeed(release);
    Route hop;
    hop.redirect = server().url("/hop/secure");
    server().setRoute(release.urlPath, hop);
    Route drop;
    drop.redirect = server().plainURL("/plain/archive.love");
    server().setRoute("/hop/secure", drop);
    Route plain;
    plain.body = release.archive;
    server().setRoute("/plain/archive.love", plain);

    expectRefusedStage("update URL must use HTTPS without credentials or fragments");
    EXPECT_EQ(requestsFor("/hop/secure"), 1u);
    EXPECT_EQ(requestsFor("/plain/archive.love"), 0u);
}

TEST_F(HostileServer, AnArchiveHostWithACertificateForAnotherHostIsRefused) {
    const std::string archive = gameArchive("elsewhere", 20000);
    const std::string path = "/elsewhere/archive.love";
    // Two more servers from the same trusted CA on ports of their own: one
    // presents a certificate for wrong.example, the other the right one.
    HttpsServerOptions wrongOptions;
    wrongOptions.dir = server().dir();
    wrongOptions.wrongHostCert = true;
    HttpsServer wrongHost(wrongOptions);
    HttpsServerOptions rightOptions;
    rightOptions.dir = server().dir();
    HttpsServer rightHost(rightOptions);
    Route served;
    served.body = archive;
    wrongHost.setRoute(path, served);
    rightHost.setRoute(path, served);
    const auto feedFor = [&](const HttpsServer& host) {
        Route feed;
        feed.body = handSignedFeed(releasePayload(2, "0.3.0", host.url(path), sha256Hex(archive),
                                                  static_cast<int64_t>(archive.size()), "elsewhere"));
        server().setRoute(kFeedPath, feed);
    };

    feedFor(wrongHost);
    expectRefusedStage("GET " + wrongHost.url(path));
    EXPECT_TRUE(wrongHost.requests().empty());  // the handshake failed before any request

    // The same release from a host whose certificate names it is staged.
    feedFor(rightHost);
    Answer answer = run("stage");
    EXPECT_EQ(answer["status"], "ready") << answer["message"];
    EXPECT_EQ(rightHost.requests().size(), 1u);
    EXPECT_EQ(readFile(storePath("content/" + sha256Hex(archive) + ".love")), archive);
}

}  // namespace
}  // namespace lumora::test
