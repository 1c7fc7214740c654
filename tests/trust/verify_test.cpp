// Engine::verify: the one way from an envelope to a trusted release, with
// its checks in their order and their exact messages.
#include <gtest/gtest.h>

#include <functional>

#include "codec/base64.h"
#include "codec/json.h"
#include "store/engine.h"
#include "support/test_releases.h"

namespace lumora {
namespace {

using test::releaseOf;
using test::signedEnvelope;
using test::signedPayload;

// Only the public key is set, and each call returns a new engine, so no case sees state left by
// another.
Engine trustingEngine() {
    Engine engine;
    engine.publicKey = test::testPublicKey();
    return engine;
}

// Markup characters, quotes and a line feed in the notes must survive signing and verifying;
// comparing JSON encodings checks every field at once.
TEST(Verify, ASoundReleaseComesBackWhole) {
    Release sent = releaseOf(7, "1.2.3-beta.1");
    sent.Notes = "Notes with <tags> & \"quotes\"\nand a line feed";
    Outcome<Release> got = trustingEngine().verify(signedEnvelope(sent));
    ASSERT_TRUE(got.ok()) << got.error.message();
    EXPECT_EQ(json::encode(got.value), json::encode(sent));
}

TEST(Verify, EnvelopeAndSignatureFailures) {
    // Each variant below starts as a copy of a correctly signed envelope for sequence 2 and
    // changes one thing.
    const Envelope good = signedEnvelope(2);
    Envelope payloadChanged = good;
    // A well-formed payload for another release, still paired with the signature made for sequence
    // 2.
    payloadChanged.Payload = base64Encode(json::encode(releaseOf(3)));
    Envelope signatureChanged = good;
    std::string signature = base64Decode(good.Signature).value;
    // Flipping one bit of the decoded signature keeps it 64 bytes long, so only the signature
    // check can reject it.
    signature[10] ^= 1;
    signatureChanged.Signature = base64Encode(signature);
    Envelope shortSignature = good;
    // 63 bytes is one short of the 64-byte signatures used by the other cases.
    shortSignature.Signature = base64Encode(signature.substr(0, 63));
    Envelope otherKey = good;
    // The right length, but not made with the test key.
    otherKey.Signature = base64Encode(std::string(64, '\x07'));
    Envelope brokenLines = good;
    // Line breaks inside the base64 texts; the last case expects this envelope to be accepted, so
    // the decoding must pass over them.
    brokenLines.Payload.insert(4, "\r\n");
    brokenLines.Payload.insert(20, "\n");
    brokenLines.Signature.insert(8, "\n");

    struct Case {
        const char* what;
        std::optional<Envelope> envelope;
        const char* message;  // nullptr: accepted
    };
    // A payload that is not base64 is reported as an invalid signed payload, while a bad signature
    // text and empty texts are reported as a rejected signature.
    const Case cases[] = {
        {"no envelope", std::nullopt, "no signed release"},
        {"empty texts", Envelope{}, "update signature rejected"},
        {"payload not base64", Envelope{"!!!!", good.Signature}, "invalid signed payload"},
        {"signature not base64", Envelope{good.Payload, "@@@@"}, "update signature rejected"},
        {"payload changed", payloadChanged, "update signature rejected"},
        {"signature changed", signatureChanged, "update signature rejected"},
        {"63-byte signature", shortSignature, "update signature rejected"},
        {"signed by another key", otherKey, "update signature rejected"},
        {"line breaks in base64", brokenLines, nullptr},
    };
    for (const Case& c : cases) {
        // The optional envelope lets the first case pass no envelope at all.
        Outcome<Release> got = trustingEngine().verify(c.envelope);
        if (c.message) {
            EXPECT_EQ(got.error.message(), c.message) << c.what;
            // Nothing was decoded before the signature held.
            EXPECT_EQ(got.value.Sequence, 0) << c.what;
            EXPECT_EQ(got.value.Version, "") << c.what;
        } else {
            EXPECT_TRUE(got.ok()) << c.what << ": " << got.error.message();
        }
    }
}

TEST(Verify, PayloadSizeLimitIsCountedAfterDecoding) {
    // Pad the notes so that the payload is exactly the limit, then one more.
    Release release = releaseOf(2);
    release.Notes.clear();
    // Size of the encoded release with empty notes; adding 16384 - base spaces makes the payload
    // exactly 16384 bytes, the largest accepted here.
    const size_t base = json::encode(release).size();
    // Spaces after the JSON text keep it valid and count towards the size.
    std::string atLimit = json::encode(release) + std::string(16384 - base, ' ');
    EXPECT_TRUE(trustingEngine().verify(signedPayload(atLimit)).ok());
    // 16385 bytes: refused as an invalid signed payload, not with a JSON decoder message.
    std::string overLimit = atLimit + " ";
    EXPECT_EQ(trustingEngine().verify(signedPayload(overLimit)).error.message(), "invalid signed payload");
}

TEST(Verify, ASignedPayloadThatIsNotAReleaseGivesTheDecodersMessage) {
    // Text that is not JSON, a JSON array, a string where a number belongs and an empty payload
    // are each validly signed, so the error comes from the JSON decoder and starts with "json: ".
    for (const char* payload : {"not json", "[1,2]", "{\"sequence\":\"2\"}", ""}) {
        Outcome<Release> got = trustingEngine().verify(signedPayload(payload));
        EXPECT_FALSE(got.ok()) << payload;
        EXPECT_EQ(got.error.message().rfind("json: ", 0), 0u) << payload << ": " << got.error.message();
    }
}

TEST(Verify, ReleaseRulesAtTheirBoundaries) {
    // Shared message for structural rule failures; the runtime and URL rules have messages of
    // their own.
    const char* const metadata = "invalid release metadata";
    struct Case {
        const char* what;
        std::function<void(Release&)> change;
        const char* message;  // nullptr: accepted
    };
    // Each case changes one field of a valid release, or two where the order of the checks is
    // under test; nullptr marks a value that must be accepted.
    const Case cases[] = {
        {"schema 0", [](Release& r) { r.Schema = 0; }, metadata},
        {"schema 2", [](Release& r) { r.Schema = 2; }, metadata},
        {"sequence 1", [](Release& r) { r.Sequence = 1; }, nullptr},
        {"sequence 2^53-1", [](Release& r) { r.Sequence = 9007199254740991; }, nullptr},
        {"sequence 2^53", [](Release& r) { r.Sequence = 9007199254740992; }, metadata},
        {"sequence 0", [](Release& r) { r.Sequence = 0; }, metadata},
        {"sequence -5", [](Release& r) { r.Sequence = -5; }, metadata},
        {"version 01.2.3", [](Release& r) { r.Version = "01.2.3"; }, nullptr},
        {"version 1.2", [](Release& r) { r.Version = "1.2"; }, metadata},
        {"version v1.2.3", [](Release& r) { r.Version = "v1.2.3"; }, metadata},
        {"version 1.2.3+build", [](Release& r) { r.Version = "1.2.3+build"; }, metadata},
        {"version 1.2.3-", [](Release& r) { r.Version = "1.2.3-"; }, metadata},
        {"version with line feed", [](Release& r) { r.Version = "1.2.3\n"; }, metadata},
        {"digest upper case", [](Release& r) { r.SHA256 = std::string(64, 'A'); }, metadata},
        {"digest 63 digits", [](Release& r) { r.SHA256 = std::string(63, 'a'); }, metadata},
        {"digest 65 digits", [](Release& r) { r.SHA256 = std::string(65, 'a'); }, metadata},
        {"bytes 1", [](Release& r) { r.Bytes = 1; }, nullptr},
        {"bytes 1.5 GiB", [](Release& r) { r.Bytes = 1610612736; }, nullptr},
        {"bytes 0", [](Release& r) { r.Bytes = 0; }, metadata},
        {"bytes 1.5 GiB + 1", [](Release& r) { r.Bytes = 1610612737; }, metadata},
        {"notes 4096 bytes", [](Release& r) { r.Notes = std::string(4096, 'n'); }, nullptr},
        {"notes 4097 bytes", [](Release& r) { r.Notes = std::string(4097, 'n'); }, metadata},
        {"notes 2048 two-byte characters",
         [](Release& r) {
             // The notes limit counts bytes, not characters: 2048 two-byte sequences fill 4096
             // bytes exactly, and 2049 go over.
             r.Notes.clear();
             for (int i = 0; i < 2048; ++i) r.Notes += "\xC3\xA9";
         },
         nullptr},
        {"notes 2049 two-byte characters",
         [](Release& r) {
             r.Notes.clear();
             for (int i = 0; i < 2049; ++i) r.Notes += "\xC3\xA9";
         },
         metadata},
        {"empty notes and source",
         [](Release& r) {
             r.Notes.clear();
             r.Source.clear();
         },
         nullptr},
        {"source 64 bytes", [](Release& r) { r.Source = std::string(64, 's'); }, nullptr},
        {"source 65 bytes", [](Release& r) { r.Source = std::string(65, 's'); }, metadata},
        {"runtime differing in a digit", [](Release& r) { r.Runtime = "love-11.4-updater-v1"; },
         "this update needs a new desktop app download"},
        {"foreign runtime and refused address",
         [](Release& r) {
             // Both the runtime and the URL break a rule, and the runtime message comes back, so
             // the runtime is checked before the URL.
             r.Runtime = "other";
             r.URL = "http://example.com/x.love";
         },
         "this update needs a new desktop app download"},
        {"schema 2 and foreign runtime",
         [](Release& r) {
             // With schema 2 and a foreign runtime the metadata message wins, so the schema rule
             // comes before the runtime rule.
             r.Schema = 2;
             r.Runtime = "other";
         },
         metadata},
        {"http address", [](Release& r) { r.URL = "http://example.com/x.love"; },
         "update URL must use HTTPS without credentials or fragments"},
        {"address with credentials", [](Release& r) { r.URL = "https://user@example.com/x.love"; },
         "update URL must use HTTPS without credentials or fragments"},
    };
    for (const Case& c : cases) {
        Release release = releaseOf(2);
        c.change(release);
        // Every case is signed, so the rules are applied to releases whose signatures hold.
        Outcome<Release> got = trustingEngine().verify(signedEnvelope(release));
        if (c.message) {
            EXPECT_EQ(got.error.message(), c.message) << c.what;
            // A rule failure still hands back what was decoded.
            EXPECT_EQ(json::encode(got.value), json::encode(release)) << c.what;
        } else {
            EXPECT_TRUE(got.ok()) << c.what << ": " << got.error.message();
        }
    }
}

TEST(Verify, PlainHttpOnlyWhereTheEngineAllowsIt) {
    Release release = releaseOf(2);
    release.URL = "http://example.com/x.love";
    Engine engine = trustingEngine();
    // allowHTTP lifts the HTTPS requirement; the same http address is refused by a default engine
    // in ReleaseRulesAtTheirBoundaries.
    engine.allowHTTP = true;
    EXPECT_TRUE(engine.verify(signedEnvelope(release)).ok());
}

}  // namespace
}  // namespace lumora
