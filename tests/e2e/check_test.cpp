// `check` through the built program against the loopback HTTPS server: the
// sequence decision, every way the feed can be refused, the redirect and
// time limits, TLS trust, and a store that checks never change.
#include <sys/stat.h>

#include "feed_text.h"
#include "support/game_archive.h"
#include "updater_world.h"

namespace lumora::test {
namespace {

using ResultMap = std::map<std::string, std::string>;

class FeedCheck : public UpdaterWorld {
protected:
    // Creates the root first and the store directory inside it second, because the store directory
    // needs its parent; an mkdir that fails because the directory already exists is ignored, so
    // repeated calls still reach writeFile.
    void writeStoreFile(const std::string& name, const std::string& bytes) {
        mkdir(root().c_str(), 0700);
        mkdir(storePath("").c_str(), 0700);
        writeFile(storePath(name), bytes);
    }

    // Replaces whatever route the feed path had with one that sets only the body, so each call
    // fully decides what the next check sees.
    void serveFeedBody(const std::string& body) {
        Route route;
        route.body = body;
        server().setRoute(kFeedPath, route);
    }

    // Serves the release's feed at the end of a chain of `redirects`
    // redirects that starts at the feed path; returns the final path.
    std::string serveRedirectChain(int redirects, const Published& release) {
        // For three redirects the paths become the feed path, /hop/1, /hop/2 and
        // /real/stable.json; each path then redirects to the next one and only the last serves the
        // feed.
        std::vector<std::string> paths{kFeedPath};
        for (int i = 1; i < redirects; ++i) paths.push_back("/hop/" + std::to_string(i));
        paths.push_back("/real/stable.json");
        for (int i = 0; i < redirects; ++i) {
            Route hop;
            // The index is widened to size_t for the vector, and i + 1 names the next hop in the
            // chain.
            hop.redirect = server().url(paths[static_cast<size_t>(i) + 1]);
            server().setRoute(paths[static_cast<size_t>(i)], hop);
        }
        Route feed;
        feed.body = release.feed;
        server().setRoute(paths.back(), feed);
        return paths.back();
    }
};

// The answer expected when check offers a release: it repeats the release's own version, sequence
// and notes, and its bytes member is the archive's length.
ResultMap available(const Published& release, const std::string& notes) {
    return {{"status", "available"},
            {"version", release.version},
            {"sequence", std::to_string(release.sequence)},
            {"notes", notes},
            {"bytes", std::to_string(release.archive.size())}};
}

ResultMap current(const std::string& version) { return {{"status", "current"}, {"version", version}}; }

// Only the sequence number decides whether a release is newer. With no state file, sequence 1
// counts as current and 2 is newer. Once a highest is stored, sequences at or below it are
// current. In the last case version "0.1.0" reads lower than the installed "0.2.0", yet sequence 8
// still wins.
TEST_F(FeedCheck, TheSequenceAloneDecidesAgainstBaselineAndHighest) {
    struct Case {
        const char* what;
        int64_t highest;  // 0: no state file
        int64_t sequence;
        const char* version;
        bool newer;
    };
    const Case cases[] = {
        {"baseline sequence", 0, 1, "0.3.0", false},
        {"one past the baseline", 0, 2, "0.3.0", true},
        {"below highest", 7, 5, "0.9.0", false},
        {"equal to highest", 7, 7, "0.9.0", false},
        {"past highest with a lower version text", 7, 8, "0.1.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case either writes a state file with the given highest or removes any file an
        // earlier case left, so the cases do not affect each other.
        if (c.highest > 0) {
            writeStoreFile("state.json", stateWithHighest(c.highest));
        } else {
            removeTree(storePath("state.json"));
        }
        // The tab and the non-ASCII letter check that the notes come back unchanged through the
        // answer file's encoding.
        const std::string notes = std::string("Notes of ") + c.what + "\twith a tab and ü";
        Published release = publish(c.sequence, c.version, gameArchive(c.what), notes);
        Answer answer = run("check");
        EXPECT_EQ(answer.process.exitCode, 0) << answer.process.err;
        EXPECT_EQ(answer.result, c.newer ? available(release, notes) : current("0.2.0"));
        // A check never fetches the archive, whichever way it decides.
        EXPECT_EQ(requestsFor(release.urlPath), 0u);
    }
}

TEST_F(FeedCheck, CurrentReportsTheActiveReleaseVersion) {
    Published active = signRelease(3, "0.5.0", gameArchive("active"));
    // The state stores highest 1, but its active release has sequence 3. Offers of 2 and 3 are
    // current, and 4 is the first that is available.
    writeStoreFile("state.json", stateWithActive(active.feed, 1));
    // The active release's sequence raises the known highest to 3.
    for (int64_t offered : {2, 3}) {
        publish(offered, "9.9.9", gameArchive("offered"));
        // Even a far higher version text does not matter; the answer names the active release's
        // version, not the offered one.
        EXPECT_EQ(run("check").result, current("0.5.0")) << "offered " << offered;
    }
    Published four = publish(4, "0.6.0", gameArchive("four"), "four");
    EXPECT_EQ(run("check").result, available(four, "four"));
}

TEST_F(FeedCheck, AStatusOtherThan200IsReportedWithoutReadingTheBody) {
    // 302 without a Location is no redirect; 206 is a success, but not 200.
    for (int status : {206, 302, 304, 404, 500}) {
        Route route;
        route.status = status;
        // An endless body: reading it would run into the time limit.
        route.endless = status != 304;
        server().setRoute(kFeedPath, route);
        Answer answer = run("check");
        EXPECT_EQ(answer.process.exitCode, 1);
        EXPECT_EQ(answer.result, (ResultMap{{"status", "error"},
                                            {"message", "update service returned " + std::to_string(status)}}));
        // The error also goes to standard error as one line, besides the answer file.
        EXPECT_EQ(answer.process.err, "update service returned " + std::to_string(status) + "\n");
    }
}

TEST_F(FeedCheck, TheFeedMayHoldAtMost65536Bytes) {
    Published release = signRelease(2, "0.3.0", gameArchive("big"), "big");
    ASSERT_LT(release.feed.size(), 65536u);
    // Pads the signed feed with JSON whitespace to exactly 65536 bytes, so it still decodes. One
    // byte more must be refused.
    const std::string padded = release.feed + std::string(65536 - release.feed.size(), ' ');

    serveFeedBody(padded);
    EXPECT_EQ(run("check").result, available(release, "big"));

    serveFeedBody(padded + " ");
    EXPECT_EQ(run("check").result, (ResultMap{{"status", "error"}, {"message", "update feed too large"}}));

    Route endless;
    endless.endless = true;
    server().setRoute(kFeedPath, endless);
    // An endless body gets the size error rather than a timeout, which shows reading stops once
    // the limit is passed.
    EXPECT_EQ(run("check").result, (ResultMap{{"status", "error"}, {"message", "update feed too large"}}));
}

TEST_F(FeedCheck, BodiesThatAreNotAnEnvelopeGiveTheDecoderMessage) {
    // Each body fails to decode as an envelope: it is empty, not JSON, an array, a number, a
    // string or cut short.
    const std::vector<std::string> bodies{"", "not json", "[{\"payload\":\"\"}]", "42", "\"text\"", "{\"payload\":"};
    for (const std::string& body : bodies) {
        serveFeedBody(body);
        Answer answer = run("check");
        EXPECT_EQ(answer.process.exitCode, 1) << body;
        EXPECT_EQ(answer["status"], "error") << body;
        EXPECT_EQ(answer["message"].rfind("json: ", 0), 0u) << body << ": " << answer["message"];
        // The error answer holds only status and message.
        EXPECT_EQ(answer.result.size(), 2u) << body;
    }
}

TEST_F(FeedCheck, EmptyAndTamperedEnvelopesAreRejectedBySignature) {
    Published release = signRelease(2, "0.3.0", gameArchive("signed"));
    const std::string signature = memberText(release.feed, "signature");
    // 88 base64 characters encode a 64-byte signature.
    ASSERT_EQ(signature.size(), 88u);
    std::string tampered = signature;
    // Changing one letter to another base64 letter keeps the text decodable, so the signature
    // check itself has to reject it.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    // A genuinely signed feed whose payload differs, here by URL and notes, gives a valid
    // signature that belongs to a different payload.
    std::string otherPayload = handSignedFeed(releasePayload(2, "0.3.0", server().url("/x.love"), release.sha256,
                                                             static_cast<int64_t>(release.archive.size()), "x"));

    struct Case {
        const char* what;
        std::string body;
    };
    // "null" and "{}" decode as envelopes with empty members, so they reach the signature check
    // instead of failing as bad JSON.
    const Case cases[] = {
        {"null", "null"},
        {"empty object", "{}"},
        {"only a payload", compactEnvelope(memberText(release.feed, "payload"), "")},
        {"tampered signature", compactEnvelope(memberText(release.feed, "payload"), tampered)},
        {"signature of another payload",
         compactEnvelope(memberText(release.feed, "payload"), memberText(otherPayload, "signature"))},
    };
    for (const Case& c : cases) {
        serveFeedBody(c.body);
        EXPECT_EQ(run("check").result, (ResultMap{{"status", "error"}, {"message", "update signature rejected"}}))
            << c.what;
    }
}

TEST_F(FeedCheck, FourRedirectsAreFollowedAndAFifthIsRefused) {
    Published release = signRelease(2, "0.3.0", gameArchive("redirected"), "redirected");

    std::string finalPath = serveRedirectChain(4, release);
    EXPECT_EQ(run("check").result, available(release, "redirected"));
    // Four redirects mean five requests, and the last of them fetches the real feed once.
    EXPECT_EQ(requestsFor(finalPath), 1u);

    // Clears the routes and the request log, so the counts below cover only the five-redirect run.
    server().reset();
    finalPath = serveRedirectChain(5, release);
    Answer refused = run("check");
    EXPECT_EQ(refused["status"], "error");
    EXPECT_NE(refused["message"].find("too many update redirects"), std::string::npos) << refused["message"];
    EXPECT_EQ(requestsFor(finalPath), 0u);
    // The fifth redirect is refused without being followed, so the five requests stop short of the
    // final path.
    EXPECT_EQ(server().requests().size(), 5u);
}

TEST_F(FeedCheck, RedirectsMustStayOnHttpsWithoutCredentialsOrFragments) {
    Published release = signRelease(2, "0.3.0", gameArchive("target"));
    const std::string target = "/target/stable.json";
    const std::string secure = server().url(target);
    const std::string authority = secure.substr(0, secure.find(target));  // https://127.0.0.1:port
    // The cases are plain HTTP, a user name, an empty user with a password, and a fragment; each
    // alone must be refused.
    const std::string cases[] = {
        server().plainURL(target),
        "https://user@" + authority.substr(8) + target,
        "https://:secret@" + authority.substr(8) + target,
        secure + "#part",
    };
    for (const std::string& location : cases) {
        server().reset();
        Route hop;
        hop.redirect = location;
        server().setRoute(kFeedPath, hop);
        Route feed;
        feed.body = release.feed;
        server().setRoute(target, feed);

        Answer answer = run("check");
        EXPECT_EQ(answer["status"], "error") << location;
        EXPECT_NE(answer["message"].find("update URL must use HTTPS without credentials or fragments"),
                  std::string::npos)
            << location << ": " << answer["message"];
        // The refusal comes before any request is sent to the target.
        EXPECT_EQ(requestsFor(target), 0u) << location;
    }
}

TEST_F(FeedCheck, AFeedSlowerThanEightSecondsFails) {
    Published release = signRelease(2, "0.3.0", gameArchive("slow"));
    Route route;
    route.body = release.feed;
    // At 20 bytes a second, even a short signed feed takes longer than the eight-second limit.
    route.rate = 20;  // the head at once, then the body at 20 bytes a second
    server().setRoute(kFeedPath, route);
    Answer answer = run("check");
    EXPECT_EQ(answer.process.exitCode, 1);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_NE(answer["message"].find("timed out"), std::string::npos) << answer["message"];
}

TEST_F(FeedCheck, AServerCertificateFromAnUntrustedAuthorityFails) {
    publish(2, "0.3.0", gameArchive("untrusted"));
    // The system's roots, or none at all: the test CA is not among them.
    const std::string systemRoots = "/etc/ssl/certs/ca-certificates.crt";
    std::string anchors = systemRoots;
    if (!exists(systemRoots)) {
        anchors = dir() / "no-roots.pem";
        writeFile(anchors, "");
    }
    const std::string job = "untrusted-ca";
    // Runs the program directly so that SSL_CERT_FILE can point it at roots that lack the test CA;
    // the answer file is read by its job name.
    ProcessResult process = runProgram(LUMORA_TEST_BINARY, {"check", "-root", root(), "-job", job},
                                       {"SSL_CERT_FILE=" + anchors});
    EXPECT_EQ(process.exitCode, 1);
    const ResultMap result = decodeResult(readFile(storePath("result-" + job + ".txt")));
    ASSERT_EQ(result.count("status"), 1u);
    EXPECT_EQ(result.at("status"), "error");
    // The error message names the URL that failed.
    EXPECT_NE(result.at("message").find(server().url(kFeedPath)), std::string::npos) << result.at("message");
    // The handshake fails before the server ever handles a request.
    EXPECT_EQ(requestsFor(kFeedPath), 0u);
}

TEST_F(FeedCheck, TheRequestCarriesNoHeadersOfItsOwnAndKeepsNoCookies) {
    Published release = signRelease(2, "0.3.0", gameArchive("plain"));
    Route hop;
    hop.redirect = server().url("/real/stable.json");
    // The cookie set on the redirect must not be sent back on the second request.
    hop.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server().setRoute(kFeedPath, hop);
    Route feed;
    feed.body = release.feed;
    server().setRoute("/real/stable.json", feed);

    ASSERT_EQ(run("check")["status"], "available");
    const std::vector<ReceivedRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const ReceivedRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        for (const char* header : {"User-Agent", "Accept-Encoding", "Cookie", "If-None-Match", "If-Modified-Since",
                                   "Range", "Cache-Control"}) {
            EXPECT_FALSE(request.hasHeader(header)) << request.path << " " << header << ": " << request.header(header);
        }
    }
}

TEST_F(FeedCheck, ChecksLeaveTheStoreByteForByteUnchanged) {
    SleepingProcess game;
    // The boot and stage below leave a store with a state file and a ready file, so there is real
    // content that a check could disturb.
    ASSERT_EQ(boot(game.pid())["status"], "baseline");
    Published staged = publish(2, "0.3.0", gameArchive("staged"));
    ASSERT_EQ(run("stage")["status"], "ready");
    const ResultMap before = withoutResultFiles(snapshot());
    ASSERT_TRUE(before.count(".lumora-updates-v1/ready.json"));

    Published newer = signRelease(3, "0.4.0", gameArchive("newer"));
    Published older = signRelease(1, "0.1.0", gameArchive("older"));
    // Newer, equal and older feeds, two bodies that are not valid feeds, a body past the
    // 65536-byte limit, and after that a 500 response.
    const std::string bodies[] = {newer.feed, staged.feed, older.feed, "[]", "{}",
                                  newer.feed + std::string(70000, ' ')};
    for (const std::string& body : bodies) {
        serveFeedBody(body);
        run("check");
    }
    Route failing;
    failing.status = 500;
    server().setRoute(kFeedPath, failing);
    run("check");

    // The store's contents, apart from answer files, must match byte for byte, and no temporary
    // file may be left.
    EXPECT_EQ(withoutResultFiles(snapshot()), before);
    EXPECT_TRUE(temporaries().empty());
    // Checks fetched no archive at all.
    EXPECT_EQ(requestsFor(newer.urlPath) + requestsFor(older.urlPath), 0u);
    EXPECT_EQ(requestsFor(staged.urlPath), 1u);  // by the stage above only
}

}  // namespace
}  // namespace lumora::test
