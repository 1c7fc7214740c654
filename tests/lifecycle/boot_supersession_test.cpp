// Boot when a new desktop app ships content at least as new as the active
// release: the releases are dropped whatever else runs.
#include <unistd.h>

#include "codec/json.h"
#include "lifecycle_fixture.h"

namespace lumora::test {
namespace {

// An empty subclass that only names these tests.
class BootSupersession : public LifecycleTest {};

TEST_F(BootSupersession, BaselineAtOrAboveTheActiveReleaseDropsEveryRelease) {
    struct Case {
        const char* what;
        int64_t baseline;
        bool trial;
        bool otherWindow;
        int64_t highest;  // expected in the written state
    };
    // The active release is sequence 3 and the previous one is 2. A baseline of 4, or an equal 3,
    // drops both, and the written highest becomes the baseline: 4 over the old 3, while 3 stays 3.
    const Case cases[] = {
        {"baseline 4 over active 3", 4, false, false, 4},
        {"baseline equal to the active release", 3, false, false, 3},
        {"an unacknowledged trial is not recovered", 4, true, false, 4},
        {"another window does not stop it", 4, true, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sessions directory is rebuilt for each case, so a marker left by an earlier case is
        // not counted.
        removeTree(storePath("sessions"));
        ASSERT_FALSE(platform::makeDirectories(storePath("sessions"), 0700));
        SleepingProcess otherGame;
        // Only a marker that names another live process makes Boot add other_session "yes".
        if (c.otherWindow) writeFile(storePath("sessions/" + std::to_string(otherGame.pid())), "Lumora\n");
        engine_.baselineSequence = c.baseline;
        engine_.baselineVersion = "0.5.0";
        // When trial is true and the baseline is 4, the releases are still dropped; the trial is
        // not rolled back to the previous release.
        writeState(signedEnvelope(3, "0.4.0"), signedEnvelope(2, "0.3.0"), c.trial, 3);

        Outcome<Result> answer = engine_.Boot(getpid());
        ASSERT_TRUE(answer.ok()) << answer.error.message();
        Result expected{{"status", "baseline"}, {"version", "0.5.0"}};
        if (c.otherWindow) expected["other_session"] = "yes";
        EXPECT_EQ(answer.value, expected);
        EXPECT_EQ(readFile(statePath()), R"({"trial":false,"highest":)" + std::to_string(c.highest) + "}");
        // Boot registers the caller's own session marker as well.
        EXPECT_EQ(readFile(storePath("sessions/" + std::to_string(getpid()))), "Lumora\n");
    }
}

TEST_F(BootSupersession, ReleaseAboveTheBaselineIsKept) {
    engine_.baselineSequence = 2;
    // storedRelease puts the archive in the content directory, so the release passes the content
    // check and stays active.
    writeState(signedEnvelope(storedRelease(3, "0.4.0")), std::nullopt, false, 3);
    const std::string before = readFile(statePath());
    Outcome<Result> answer = engine_.Boot(getpid());
    ASSERT_TRUE(answer.ok()) << answer.error.message();
    EXPECT_EQ(answer.value.at("status"), "active");
    EXPECT_EQ(answer.value.at("sequence"), "3");
    // Baseline 2 is below the active 3, so the state file stays the same byte for byte.
    EXPECT_EQ(readFile(statePath()), before);
}

}  // namespace
}  // namespace lumora::test
