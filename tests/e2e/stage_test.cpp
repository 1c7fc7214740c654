// `stage` through the built program against the loopback HTTPS server: what
// is downloaded and when, every way a download is refused, the progress file
// of a slow download, a killed process, a full disk, and a feed that changes
// under the game's feet.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "creation_watch.h"
#include "feed_text.h"
#include "support/game_archive.h"
#include "support/sha256_hex.h"
#include "updater_world.h"

namespace lumora::test {
namespace {

using ResultMap = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

// True only when text begins with prefix: rfind starting at position 0 can match only there. For
// example "progress-job-1.txt" with "progress-" gives 0, while "a-progress-x" gives npos.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The whole result map a successful stage writes: the archive length goes in as decimal text, so a
// 1000-byte archive at sequence 2 gives bytes "1000" and sequence "2". Tests compare the full map,
// so any extra or missing key fails.
ResultMap readyResult(const Published& release, const std::string& notes) {
    return {{"status", "ready"},
            {"version", release.version},
            {"sequence", std::to_string(release.sequence)},
            {"notes", notes},
            {"bytes", std::to_string(release.archive.size())}};
}

// Helpers for reading what a stage leaves in the store: ready file, progress files and per-job
// results.
class Staging : public UpdaterWorld {
protected:
    // The ready file stage is expected to write holds only the payload and signature members of
    // the signed feed, so any other member served with the feed does not reach it.
    std::string readyFileFor(const Published& release) const {
        return compactEnvelope(memberText(release.feed, "payload"), memberText(release.feed, "signature"));
    }

    // Names of the progress files in the store.
    std::vector<std::string> progressFiles() const {
        std::vector<std::string> found;
        // Only the store's top directory is listed, so progress files are expected there and not
        // under content.
        for (const auto& name : listDir(storePath(""))) {
            if (startsWith(name, "progress-")) found.push_back(name);
        }
        return found;
    }

    // Unlike run, the job name is chosen by the caller and the call does not wait, so a test can
    // watch progress-<job>.txt while the download runs.
    SpawnedProgram startStage(const std::string& job) {
        return startProgram({"stage", "-root", root(), "-job", job});
    }

    // An empty map means the program wrote no result file, as when it is killed before finishing.
    ResultMap resultOf(const std::string& job) const {
        const std::string path = storePath("result-" + job + ".txt");
        return exists(path) ? decodeResult(readFile(path)) : ResultMap{};
    }
};

// Whenever the feed's sequence is not above what the store already counts, stage must answer
// current, fetch no archive, write no progress file and change nothing but its result file. The
// cases cover the baseline sequence 1 with no state, a recorded highest of 7, and an active
// release at 3 against a feed at 2.
TEST_F(Staging, NothingNewerAnswersCurrentAndTouchesNothing) {
    struct Case {
        const char* what;
        std::string state;  // "" for no state file
        int64_t sequence;
        std::string version;  // expected in the answer
    };
    // Signed but never served: its feed is only put into the state file as the active release,
    // which is why that case expects 0.5.0.
    Published active = signRelease(3, "0.5.0", gameArchive("active"));
    const Case cases[] = {
        {"baseline sequence", "", 1, "0.2.0"},
        {"highest 7", stateWithHighest(7), 7, "0.2.0"},
        {"active release 3", stateWithActive(active.feed, 1), 2, "0.5.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's tag gives a distinct archive and URL path, so the archive request count
        // belongs to this case alone.
        Published release = publish(c.sequence, "0.9.0", gameArchive(c.what));
        run("check");  // a prepared store, as the game's earlier requests leave it
        // Whatever the check left in the state file is replaced by the case's own state, or
        // removed when the case has none.
        removeTree(storePath("state.json"));
        if (!c.state.empty()) writeFile(storePath("state.json"), c.state);
        // Result files are left out of the comparison because the stage run writes one of its own.
        const ResultMap before = withoutResultFiles(snapshot());

        Answer answer = run("stage");
        EXPECT_EQ(answer.process.exitCode, 0) << answer.process.err;
        EXPECT_EQ(answer.result, (ResultMap{{"status", "current"}, {"version", c.version}}));
        EXPECT_EQ(requestsFor(release.urlPath), 0u);
        EXPECT_TRUE(progressFiles().empty());
        EXPECT_EQ(withoutResultFiles(snapshot()), before);
    }
}

// An archive already at its content path with the right bytes is reused without a request; a copy
// missing its last byte, or with its middle byte XORed with 1, is fetched again and overwritten.
// In every case a stale ready file is replaced.
TEST_F(Staging, AnIntactArchiveIsKeptAndADamagedOneReplaced) {
    struct Case {
        const char* what;
        bool intact;
    };
    for (const Case c : {Case{"intact", true}, Case{"truncated", false}, Case{"altered", false}}) {
        SCOPED_TRACE(c.what);
        // The notes are the case name, which is what readyResult is then given.
        Published release = publish(2, "0.3.0", gameArchive(c.what, 1000), c.what);
        std::string inPlace = release.archive;
        if (std::string(c.what) == "truncated") inPlace.pop_back();
        if (std::string(c.what) == "altered") inPlace[inPlace.size() / 2] ^= 0x01;
        prepareStore();
        writeFile(contentPath(release), inPlace);
        writeFile(storePath("ready.json"), "left over from an earlier stage");
        // Counted before the run because each earlier iteration's download left a progress file; a
        // fresh download adds exactly one.
        const size_t progressBefore = progressFiles().size();

        Answer answer = run("stage");
        EXPECT_EQ(answer.result, readyResult(release, c.what)) << answer["message"];
        EXPECT_EQ(readFile(contentPath(release)), release.archive);
        EXPECT_EQ(readFile(storePath("ready.json")), readyFileFor(release));
        // Intact means no request and no new progress file; otherwise one of each, so a progress
        // file appears only when bytes are fetched.
        EXPECT_EQ(requestsFor(release.urlPath), c.intact ? 0u : 1u);
        EXPECT_EQ(progressFiles().size(), progressBefore + (c.intact ? 0 : 1));
        EXPECT_TRUE(temporaries().empty());
    }
}

// The second stage finds the archive already in place: one archive request and one progress file
// in all, though the feed is fetched once per run, hence two feed requests.
TEST_F(Staging, ASecondStageInARowDownloadsNothing) {
    Published release = publish(2, "0.3.0", gameArchive("twice"), "twice");
    EXPECT_EQ(run("stage").result, readyResult(release, "twice"));
    EXPECT_EQ(progressFiles().size(), 1u);
    EXPECT_EQ(run("stage").result, readyResult(release, "twice"));
    EXPECT_EQ(requestsFor(release.urlPath), 1u);
    EXPECT_EQ(progressFiles().size(), 1u);
    EXPECT_EQ(requestsFor(kFeedPath), 2u);
}

TEST_F(Staging, ASuccessfulStageStoresTheArchiveAndACompactReadyFile) {
    Published release = signRelease(2, "0.3.0", gameArchive("success", 300000), "Success notes");
    Route feed;
    // A member is put in front of the signed feed; staging still succeeds, and the check on ready
    // below shows the extra member is not copied.
    feed.body = withFirstMember(release.feed, "\"extra\":1");
    server().setRoute(kFeedPath, feed);
    serveArchive(release);

    Answer answer = run("stage");
    EXPECT_EQ(answer.process.exitCode, 0) << answer.process.err;
    EXPECT_EQ(answer.result, readyResult(release, "Success notes"));
    EXPECT_EQ(readFile(contentPath(release)), release.archive);
    const std::string ready = readFile(storePath("ready.json"));
    EXPECT_EQ(ready, readyFileFor(release));
    EXPECT_EQ(ready.find("extra"), std::string::npos);
    const std::vector<std::string> progress = progressFiles();
    ASSERT_EQ(progress.size(), 1u);
    const std::string total = std::to_string(release.archive.size());
    // After a complete download the progress file reports bytes equal to total, both the archive
    // length.
    EXPECT_EQ(decodeResult(readFile(storePath(progress[0]))), (ResultMap{{"bytes", total}, {"total", total}}));
    EXPECT_TRUE(temporaries().empty());
    // Stage writes no state file; the content directory holds exactly one archive, named by its
    // SHA-256 with .love.
    EXPECT_FALSE(exists(storePath("state.json")));
    EXPECT_EQ(listDir(storePath("content")), std::vector<std::string>{release.sha256 + ".love"});
}

// The server sends no length, so the program must count what arrives; the stored archive must
// still match byte for byte.
TEST_F(Staging, AnUnannouncedLengthIsMeasuredWhileReading) {
    Published release = signRelease(2, "0.3.0", gameArchive("unannounced", 200000), "unannounced");
    serveFeed(release);
    Route route;
    route.body = release.archive;
    route.noLength = true;
    server().setRoute(release.urlPath, route);
    EXPECT_EQ(run("stage").result, readyResult(release, "unannounced"));
    EXPECT_EQ(readFile(contentPath(release)), release.archive);
    EXPECT_TRUE(temporaries().empty());
}

// A game archive of exactly `total` bytes (the padding entry grows it byte
// for byte).
std::string archiveOfSize(const std::string& tag, size_t total) {
    // The padding entry grows the archive byte for byte, so asking for total - withOneByte + 1
    // padding bytes gives exactly total. For example, if the one-byte archive is 300 bytes and
    // total is 262143, padding is 261844. The EXPECT_GT flags a total too small, where the
    // unsigned subtraction would wrap.
    const size_t withOneByte = gameArchive(tag, 1).size();
    EXPECT_GT(total, withOneByte);
    std::string archive = gameArchive(tag, total - withOneByte + 1);
    EXPECT_EQ(archive.size(), total);
    return archive;
}

// The body is gathered into a 128 KiB buffer before it is stored: sizes at and
// around a whole number of buffers, with and without an announced length,
// must arrive whole, with the last progress report at the full size.
TEST_F(Staging, ArchivesAtAndAroundBufferBoundariesArriveWhole) {
    // 131072 bytes is 128 KiB; the totals 262143, 262144 and 262145 are each tried with and
    // without a length: six stages.
    constexpr size_t kBuffer = 131072;
    // The sequence rises with every stage so each release is newer than the one staged before it;
    // otherwise stage would answer current.
    int sequence = 2;
    for (size_t total : {2 * kBuffer - 1, 2 * kBuffer, 2 * kBuffer + 1}) {
        for (bool announced : {true, false}) {
            SCOPED_TRACE(std::to_string(total) + (announced ? " announced" : " unannounced"));
            const std::string tag = "edge" + std::to_string(sequence);
            Published release = signRelease(sequence, "0.3." + std::to_string(sequence), archiveOfSize(tag, total), tag);
            ++sequence;
            serveFeed(release);
            Route route;
            route.body = release.archive;
            route.noLength = !announced;
            server().setRoute(release.urlPath, route);

            Answer answer = run("stage");
            EXPECT_EQ(answer.result, readyResult(release, tag)) << answer.process.err;
            EXPECT_EQ(readFile(contentPath(release)), release.archive);
            const std::string size = std::to_string(total);
            // The progress file is named after the job that run chose, taken from the answer.
            EXPECT_EQ(decodeResult(readFile(storePath("progress-" + answer.job + ".txt"))),
                      (ResultMap{{"bytes", size}, {"total", size}}));
            EXPECT_TRUE(temporaries().empty());
        }
    }
}

// Each refusal must come before any file appears in content: a 404 with a full body, a length one
// byte short or long, and a redirect to plain HTTP. The watch records every name created in
// content, so a file made and then removed would still be caught.
TEST_F(Staging, RefusedResponsesNeverCreateATemporaryFile) {
    Published release = signRelease(2, "0.3.0", gameArchive("refused", 5000));
    serveFeed(release);
    const int64_t bytes = static_cast<int64_t>(release.archive.size());
    struct Case {
        const char* what;
        Route route;
        std::string message;
    };
    Route notFound;
    notFound.status = 404;
    notFound.body = release.archive;
    Route shortLength;
    shortLength.body = release.archive;
    // The announced length differs from the real body by one byte, 4999 or 5001 for a 5000-byte
    // body if the archive were exactly that size.
    shortLength.announcedLength = bytes - 1;
    Route longLength = shortLength;
    longLength.announcedLength = bytes + 1;
    Route toPlainHttp;
    // The plain route serves the real archive; the zero request count at the end shows the
    // redirect was never followed.
    toPlainHttp.redirect = server().plainURL("/plain/archive.love");
    Route plainArchive;
    plainArchive.body = release.archive;
    server().setRoute("/plain/archive.love", plainArchive);
    const Case cases[] = {
        {"404", notFound, "download returned 404"},
        {"one byte short", shortLength, "download length mismatch"},
        {"one byte long", longLength, "download length mismatch"},
        {"redirect to plain http", toPlainHttp, "update URL must use HTTPS without credentials or fragments"},
    };
    // Created once so content exists for every watch; no case may leave anything in it.
    prepareStore();
    for (const Case& c : cases) {
        server().setRoute(release.urlPath, c.route);
        CreationWatch watch(storePath("content"));
        Answer answer = run("stage");
        EXPECT_EQ(answer.process.exitCode, 1) << c.what;
        EXPECT_EQ(answer["status"], "error") << c.what;
        // The redirect refusal arrives inside the client's own message.
        EXPECT_NE(answer["message"].find(c.message), std::string::npos) << c.what << ": " << answer["message"];
        watch.pump(0);
        EXPECT_TRUE(downloadsAmong(watch.names()).empty()) << c.what;
        EXPECT_TRUE(listDir(storePath("content")).empty()) << c.what;
        EXPECT_FALSE(exists(storePath("ready.json"))) << c.what;
    }
    EXPECT_EQ(requestsFor("/plain/archive.love"), 0u);
}

// Bodies that arrive in full but do not match the signed length or hash: the download file is
// created, as the watch sees exactly one, then removed. The flipped body keeps the right length
// but has its middle byte XORed with 0x20.
TEST_F(Staging, BytesThatDoNotMatchTheReleaseAreDiscarded) {
    Published release = signRelease(2, "0.3.0", gameArchive("mismatch", 400000));
    serveFeed(release);
    std::string flipped = release.archive;
    flipped[flipped.size() / 2] ^= 0x20;
    struct Case {
        const char* what;
        std::string body;
        bool noLength;
    };
    const Case cases[] = {
        {"unannounced, one byte short", release.archive.substr(0, release.archive.size() - 1), true},
        {"unannounced, one byte long", release.archive + "x", true},
        {"right length, other bytes", flipped, false},
    };
    for (const Case& c : cases) {
        Route route;
        route.body = c.body;
        route.noLength = c.noLength;
        server().setRoute(release.urlPath, route);
        prepareStore();
        CreationWatch watch(storePath("content"));
        Answer answer = run("stage");
        EXPECT_EQ(answer.result, (ResultMap{{"status", "error"},
                                            {"message", "download failed length/signature hash verification"}}))
            << c.what;
        watch.pump(0);
        EXPECT_EQ(downloadsAmong(watch.names()).size(), 1u) << c.what;  // made, then removed
        EXPECT_TRUE(temporaries().empty()) << c.what;
        EXPECT_TRUE(listDir(storePath("content")).empty()) << c.what;
        EXPECT_FALSE(exists(storePath("ready.json"))) << c.what;
    }
}

// An archive with conf.lua and game.lua but no main.lua is downloaded once and then refused as an
// incomplete game update, leaving nothing in content and no ready file.
TEST_F(Staging, AnArchiveWithoutMainLuaIsNotStaged) {
    const std::string archive =
        zipArchive({{"conf.lua", "function love.conf(t) end\n"}, {"game.lua", "return {}\n"}});
    const std::string path = "/content/no-main.love";
    // `sign` refuses such an archive, so the release is signed by hand.
    Route archiveRoute;
    archiveRoute.body = archive;
    server().setRoute(path, archiveRoute);
    Route feed;
    // The payload's hash and size match the archive, so only the missing main.lua can cause the
    // refusal.
    feed.body = handSignedFeed(releasePayload(2, "0.3.0", server().url(path), sha256Hex(archive),
                                              static_cast<int64_t>(archive.size()), "no main"));
    server().setRoute(kFeedPath, feed);

    Answer answer = run("stage");
    EXPECT_EQ(answer.result, (ResultMap{{"status", "error"}, {"message", "incomplete game update"}}));
    EXPECT_EQ(requestsFor(path), 1u);
    EXPECT_TRUE(listDir(storePath("content")).empty());
    EXPECT_FALSE(exists(storePath("ready.json")));
}

TEST_F(Staging, ABodyThatEndsBeforeItsAnnouncedLengthFails) {
    Published release = signRelease(2, "0.3.0", gameArchive("cut", 600000));
    serveFeed(release);
    Route route;
    route.body = release.archive;
    // The server closes the connection halfway, after half the announced length; the error must
    // name the archive's URL, and no download file may remain.
    route.closeAfter = static_cast<int64_t>(release.archive.size() / 2);
    server().setRoute(release.urlPath, route);

    Answer answer = run("stage");
    EXPECT_EQ(answer.process.exitCode, 1);
    EXPECT_EQ(answer["status"], "error");
    // The client's own failure, naming the download.
    EXPECT_NE(answer["message"].find(server().url(release.urlPath)), std::string::npos) << answer["message"];
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(listDir(storePath("content")).empty());
    EXPECT_FALSE(exists(storePath("ready.json")));
}

TEST_F(Staging, ASlowDownloadReportsProgressAFewTimesASecond) {
    // About 3 MB at 1.5 MB a second: a download of about two seconds.
    Published release = signRelease(2, "0.3.0", gameArchive("trickle", 3000000));
    serveFeed(release);
    Route route;
    route.body = release.archive;
    route.rate = 1500000;
    server().setRoute(release.urlPath, route);
    const int64_t total = static_cast<int64_t>(release.archive.size());
    const std::string progressPath = storePath("progress-trickle.txt");

    // The clock starts before spawning, so seconds covers the whole run used by the bounds below.
    const Clock::time_point start = Clock::now();
    SpawnedProgram program = startStage("trickle");
    std::vector<std::string> seen;
    // Records each new progress file content once. A read that throws, as can happen while the
    // file is being replaced, is skipped and tried again on the next poll.
    auto look = [&] {
        if (!exists(progressPath)) return;
        std::string content;
        try {
            content = readFile(progressPath);
        } catch (const std::runtime_error&) {
            return;
        }
        if (seen.empty() || seen.back() != content) seen.push_back(content);
    };
    while (!program.ended()) {
        look();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the process ends catches a final report written just before exit.
    look();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(program.wait(), 0);
    // signRelease was given no notes here, so the expected notes are "Release notes".
    EXPECT_EQ(resultOf("trickle"), readyResult(release, "Release notes"));
    // A few reports a second: at least three in all, and at most four per second plus three, so a
    // 2-second run allows up to 11. Bytes must rise strictly, with total fixed, and end at the
    // full length.
    EXPECT_GE(seen.size(), 3u) << "over " << seconds << " s";
    EXPECT_LE(static_cast<double>(seen.size()), seconds * 4 + 3) << "over " << seconds << " s";
    int64_t last = 0;
    for (const std::string& content : seen) {
        const ResultMap progress = decodeResult(content);
        ASSERT_EQ(progress.size(), 2u) << content;
        EXPECT_EQ(progress.at("total"), std::to_string(total));
        const int64_t bytes = std::stoll(progress.at("bytes"));
        EXPECT_GT(bytes, last) << content;
        last = bytes;
    }
    EXPECT_EQ(last, total);
}

TEST_F(Staging, AKilledDownloadLeavesOnlyItsTemporaryFileAndTheNextStageSucceeds) {
    // At 200000 bytes a second the 4000000-byte archive would take about twenty seconds, leaving
    // time to kill it mid-download.
    Published release = signRelease(2, "0.3.0", gameArchive("killed", 4000000), "killed");
    serveFeed(release);
    Route slow;
    slow.body = release.archive;
    slow.rate = 200000;  // some twenty seconds for the whole archive
    server().setRoute(release.urlPath, slow);

    {
        // Up to 15 seconds are allowed for the progress file to appear, which shows the download
        // began; the scope ends the program before the store is inspected.
        SpawnedProgram program = startStage("killed");
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(15);
        while (!exists(storePath("progress-killed.txt")) && !program.ended() && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(exists(storePath("progress-killed.txt"))) << "the download never started";
        program.kill();
        EXPECT_EQ(program.signal(), SIGKILL);
    }
    // A SIGKILL leaves only the partial download file, whose name begins .download-, with no ready
    // file and no result.
    const std::vector<std::string> left = listDir(storePath("content"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(startsWith(left[0], ".download-")) << left[0];
    EXPECT_FALSE(exists(storePath("ready.json")));
    EXPECT_FALSE(exists(storePath("result-killed.txt")));

    // Served again at full speed, so the retry succeeds quickly.
    serveArchive(release);
    EXPECT_EQ(run("stage").result, readyResult(release, "killed"));
    EXPECT_EQ(readFile(contentPath(release)), release.archive);
    // The leftover is not the program's to remove.
    EXPECT_EQ(listDir(storePath("content")), (std::vector<std::string>{left[0], release.sha256 + ".love"}));
}

// A small tmpfs mounted on the save directory for the length of a test.
class SmallDisk {
public:
    // An error from mkdir is not checked, so an existing directory is fine. Mounting may need
    // privileges; on failure the errno text is kept and the test is skipped instead of failing.
    SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        mkdir(path.c_str(), 0700);
        const std::string options = "size=" + size + ",mode=0700";
        if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            failure_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts even if something still has files open in the mount.
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    // Copying is deleted so one mount is unmounted only once.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string failure_;
};

// A 1 MiB tmpfs holds the first small release but not a 2000000-byte archive. The failure must
// carry the system's text for ENOSPC and remove its download file, while the earlier archive and
// ready file stay as they were.
TEST_F(Staging, AFullDiskFailsWithTheFileSystemsMessageAndKeepsTheEarlierStage) {
    SmallDisk disk(root(), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on the save directory here: " << disk.failure();

    Published first = publish(2, "0.3.0", gameArchive("fits"), "fits");
    ASSERT_EQ(run("stage").result, readyResult(first, "fits"));
    const std::string readyBefore = readFile(storePath("ready.json"));

    Published second = publish(3, "0.4.0", gameArchive("too-big", 2000000));
    Answer answer = run("stage");
    EXPECT_EQ(answer.process.exitCode, 1);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_NE(answer["message"].find(std::strerror(ENOSPC)), std::string::npos) << answer["message"];
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(readFile(contentPath(first)), first.archive);
    EXPECT_EQ(readFile(storePath("ready.json")), readyBefore);
    EXPECT_FALSE(exists(contentPath(second)));
}

// Stage fetches the feed itself instead of relying on an earlier check: check saw release 2, the
// feed moved to 3, and stage stages 3 without ever requesting 2's archive.
TEST_F(Staging, StageActsOnTheFeedItFetchesItself) {
    Published two = publish(2, "0.3.0", gameArchive("two"), "two");
    ASSERT_EQ(run("check")["sequence"], "2");

    // The feed moves on between check and stage.
    Published three = publish(3, "0.4.0", gameArchive("three"), "three");
    EXPECT_EQ(run("stage").result, readyResult(three, "three"));
    EXPECT_EQ(requestsFor(two.urlPath), 0u);
    EXPECT_EQ(readFile(storePath("ready.json")), readyFileFor(three));
    EXPECT_FALSE(exists(contentPath(two)));

    // And back to something not newer: nothing is staged over the ready file.
    publish(1, "0.1.0", gameArchive("one"));
    // Release 3 is staged but not active, so a feed at sequence 1 is answered with the baseline
    // 0.2.0, and the ready file for 3 is left in place.
    EXPECT_EQ(run("stage").result, (ResultMap{{"status", "current"}, {"version", "0.2.0"}}));
    EXPECT_EQ(readFile(storePath("ready.json")), readyFileFor(three));
}

}  // namespace
}  // namespace lumora::test
