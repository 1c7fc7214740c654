// loadState and saveState over a real state.json.
#include <sys/stat.h>

#include "codec/json.h"
#include "lifecycle_fixture.h"

namespace lumora::test {
namespace {

// Gives these tests their own suite name while using the LifecycleTest fixture unchanged,
// including its engine_ and state path.
class StateTest : public LifecycleTest {};

// A valid document followed by white space up to `size` bytes.
std::string padded(const std::string& document, size_t size) {
    // Requires size >= document.size(), because the subtraction is unsigned; for the 27-byte
    // document used below, a size of 65537 appends 65510 spaces.
    return document + std::string(size - document.size(), ' ');
}

std::string payloadOf(const std::optional<Envelope>& envelope) { return envelope ? envelope->Payload : "<none>"; }

// With no state.json, loadState is expected to succeed with no releases, no trial and highest
// equal to baselineSequence, and to leave the file absent rather than create it.
TEST_F(StateTest, MissingFileIsTheInitialStateAndNothingIsWritten) {
    engine_.baselineSequence = 5;
    LoadedState loaded = engine_.loadState();
    ASSERT_FALSE(loaded.error) << loaded.error.message();
    EXPECT_FALSE(loaded.active);
    EXPECT_FALSE(loaded.previous);
    EXPECT_FALSE(loaded.trial);
    EXPECT_EQ(loaded.highest, 5);
    EXPECT_FALSE(exists(statePath()));
}

// The stored highest is expected to be raised to the largest of the baseline and the sequences of
// the active and previous envelopes, but not lowered: a stored 3 with an active sequence of 9
// loads as 9, and a stored 40 above sequences 2 stays 40.
TEST_F(StateTest, LoadedValuesFollowTheFileRaisedToBaselineAndReleases) {
    const Envelope two = signedEnvelope(2, "0.3.0");
    const Envelope nine = signedEnvelope(9, "0.9.0");
    struct Case {
        const char* what;
        std::string file;
        std::optional<Envelope> active, previous;
        bool trial;
        int64_t highest;
    };
    // Rows where nothing outranks the stored value load as 1 for 0, for the minimum int64 and for
    // an empty object, so 1 is the floor in this fixture; unknown members and a null active are
    // accepted, and trial is kept even with no active release.
    const Case cases[] = {
        {"highest below baseline", R"({"trial":false,"highest":0})", std::nullopt, std::nullopt, false, 1},
        {"negative highest", R"({"trial":false,"highest":-9223372036854775808})", std::nullopt, std::nullopt, false,
         1},
        {"highest below active", json::encode(State{nine, std::nullopt, false, 3}), nine, std::nullopt, false, 9},
        {"highest below previous", json::encode(State{two, nine, false, 3}), two, nine, false, 9},
        {"highest above releases kept", json::encode(State{two, std::nullopt, true, 40}), two, std::nullopt, true,
         40},
        {"trial without active kept as stored", R"({"trial":true,"highest":1})", std::nullopt, std::nullopt, true, 1},
        {"members missing", "{}", std::nullopt, std::nullopt, false, 1},
        {"other members ignored", R"({"trial":true,"highest":7,"notes":[1,2]})", std::nullopt, std::nullopt, true,
         7},
        {"null active", R"({"active":null,"trial":false,"highest":2})", std::nullopt, std::nullopt, false, 2},
    };
    for (const Case& c : cases) {
        writeFile(statePath(), c.file);
        LoadedState loaded = engine_.loadState();
        // An ASSERT here ends the whole test at the first row that fails to load, and names that
        // row.
        ASSERT_FALSE(loaded.error) << c.what << ": " << loaded.error.message();
        EXPECT_EQ(payloadOf(loaded.active), payloadOf(c.active)) << c.what;
        EXPECT_EQ(payloadOf(loaded.previous), payloadOf(c.previous)) << c.what;
        EXPECT_EQ(loaded.trial, c.trial) << c.what;
        EXPECT_EQ(loaded.highest, c.highest) << c.what;
        // Loading never writes: a raised highest reaches the file only through saveState.
        EXPECT_EQ(readFile(statePath()), c.file) << c.what;
    }
}

// Every row must fail with an error that is not the not-found kind, so it cannot be mistaken for
// the missing-file start of the first test, and the file bytes must stay exactly as written.
TEST_F(StateTest, UnreadableOrUntrustedFilesFailAndStayUntouched) {
    Release badMetadata = releaseOf(4);
    // This envelope is correctly signed but has a non-numeric version; otherRuntime below is also
    // signed but names a different runtime, so each fails on its content, not its signature.
    badMetadata.Version = "four";
    Release otherRuntime = releaseOf(4);
    otherRuntime.Runtime = "love-12.0-updater-v1";
    struct Case {
        const char* what;
        std::string file;
        std::string message;  // empty: any message
    };
    // Rows with an empty message only require some error; the size row is one byte past the 65536
    // bytes that FileOfExactlyTheLimitIsRead accepts.
    const Case cases[] = {
        {"previous wrongly signed", json::encode(State{signedEnvelope(3), wronglySigned(2), false, 3}),
         "update signature rejected"},
        {"active wrongly signed", json::encode(State{wronglySigned(3), signedEnvelope(2), true, 3}),
         "update signature rejected"},
        // The active release is checked first; the previous one is not looked at.
        {"active invalid before previous", json::encode(State{signedEnvelope(badMetadata), wronglySigned(2), false, 3}),
         "invalid release metadata"},
        {"active for another runtime", json::encode(State{signedEnvelope(otherRuntime), std::nullopt, false, 4}),
         "this update needs a new desktop app download"},
        {"65,537 bytes", padded(R"({"trial":false,"highest":1})", 65537),
         "update metadata too large"},
        {"not JSON", "{\"trial\":", ""},
        {"trial of the wrong type", R"({"trial":"yes","highest":1})", ""},
        {"highest beyond 64 bits", R"({"trial":false,"highest":9223372036854775808})", ""},
    };
    for (const Case& c : cases) {
        writeFile(statePath(), c.file);
        LoadedState loaded = engine_.loadState();
        ASSERT_TRUE(loaded.error) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(loaded.error.message(), c.message) << c.what;
        }
        EXPECT_FALSE(loaded.error.isNotFound()) << c.what;
        EXPECT_EQ(readFile(statePath()), c.file) << c.what;
    }
}

// 65536 bytes is the largest size accepted, and the trailing spaces after the object still parse.
TEST_F(StateTest, FileOfExactlyTheLimitIsRead) {
    writeFile(statePath(), padded(R"({"trial":false,"highest":6})", 65536));
    LoadedState loaded = engine_.loadState();
    ASSERT_FALSE(loaded.error) << loaded.error.message();
    EXPECT_EQ(loaded.highest, 6);
}

TEST_F(StateTest, DirectoryInPlaceOfTheFileIsNotARegularFile) {
    // A directory at the state path must be reported with its own message, not treated as a
    // missing file.
    ASSERT_EQ(mkdir(statePath().c_str(), 0700), 0);
    LoadedState loaded = engine_.loadState();
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error.message(), "update file is not a regular file");
}

TEST_F(StateTest, SavedStateIsCompactInMemberOrderAndLoadsBack) {
    // saveState(active, previous, trial, highest) returns an error that is false on success;
    // absent releases are left out rather than written as null, and the output has no spaces.
    ASSERT_FALSE(engine_.saveState(std::nullopt, std::nullopt, false, 4));
    EXPECT_EQ(readFile(statePath()), R"({"trial":false,"highest":4})");

    const Envelope three = signedEnvelope(3, "0.4.0");
    const Envelope two = signedEnvelope(2, "0.3.0");
    ASSERT_FALSE(engine_.saveState(three, two, true, 3));
    // Members are expected in the order active, previous, trial, highest, with each envelope
    // written as payload then signature.
    EXPECT_EQ(readFile(statePath()), R"({"active":{"payload":")" + three.Payload + R"(","signature":")" +
                                         three.Signature + R"("},"previous":{"payload":")" + two.Payload +
                                         R"(","signature":")" + two.Signature + R"("},"trial":true,"highest":3})");
    LoadedState loaded = engine_.loadState();
    ASSERT_FALSE(loaded.error) << loaded.error.message();
    EXPECT_EQ(payloadOf(loaded.active), three.Payload);
    EXPECT_EQ(payloadOf(loaded.previous), two.Payload);
    EXPECT_TRUE(loaded.trial);
    EXPECT_EQ(loaded.highest, 3);

    // Only an active release: the previous member is left out.
    ASSERT_FALSE(engine_.saveState(two, std::nullopt, false, 3));
    EXPECT_EQ(readFile(statePath()).find("previous"), std::string::npos);
}

}  // namespace
}  // namespace lumora::test
