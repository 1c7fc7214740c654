// The game's acknowledgement of a healthy release and the player's rollback,
// through the built program.
#include <algorithm>
#include <cstdio>

#include "lifecycle_world.h"

namespace lumora::test {
namespace {

using Files = std::map<std::string, std::string>;

// The full answer to an accepted acknowledgement: a status key only, with no version or message.
const Files kHealthy{{"status", "healthy"}};

class Ack : public LifecycleWorld {};

// installed with false as its last argument leaves release 2 on trial. A matching ack clears only
// the trial flag, keeping active and highest, and the next boot reports neither trial nor
// recovered.
TEST_F(Ack, MatchingSequenceEndsTheTrial) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, false);
    ASSERT_EQ(state(), stateJson(&two, nullptr, true, 2));
    EXPECT_EQ(run("ack", {"-sequence", "2"}).result, kHealthy);
    EXPECT_EQ(state(), stateJson(&two, nullptr, false, 2));
    Answer next = boot(game.pid());
    EXPECT_EQ(next["sequence"], "2");
    EXPECT_FALSE(next.has("trial"));
    EXPECT_FALSE(next.has("recovered"));
}

// Both releases are already acknowledged, so the state is byte-identical afterwards. The new inode
// still shows that a matching ack writes the state file even when nothing changes.
TEST_F(Ack, RewritesTheStateAlsoWhenTheTrialIsAlreadyOver) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = installed(3, "0.4.0", game, true);
    const std::string before = state();
    ASSERT_EQ(before, stateJson(&three, &two, false, 3));
    const ino_t inodeBefore = inode("state.json");
    EXPECT_EQ(run("ack", {"-sequence", "3"}).result, kHealthy);
    EXPECT_EQ(state(), before);
    EXPECT_NE(inode("state.json"), inodeBefore);  // replaced by a new write
}

// Release 3 is on trial with 2 as previous. Every sequence other than the active 3 is refused with
// exit code 1: a missing flag, a lower, a higher or a negative one.
TEST_F(Ack, OtherSequencesAreRefusedAndWriteNothing) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = installed(3, "0.4.0", game, false);
    const std::string before = state();
    const ino_t inodeBefore = inode("state.json");
    const Files refused{{"status", "error"}, {"message", "healthy acknowledgement is for a different game version"}};
    // The empty flag set shows that a missing -sequence is treated as a mismatch, not accepted.
    const std::vector<std::vector<std::string>> flagSets = {
        {}, {"-sequence", "0"}, {"-sequence", "2"}, {"-sequence", "4"}, {"-sequence", "-3"}};
    for (const auto& flags : flagSets) {
        Answer answer = run("ack", flags);
        EXPECT_EQ(answer.process.exitCode, 1) << ::testing::PrintToString(flags);
        EXPECT_EQ(answer.result, refused) << ::testing::PrintToString(flags);
    }
    EXPECT_EQ(state(), before);
    // The unchanged inode proves a refusal writes nothing at all, unlike the matching ack above.
    EXPECT_EQ(inode("state.json"), inodeBefore);
}

// With no active release there is no trial to end, so any sequence is answered as healthy and no
// state file is created or rewritten.
TEST_F(Ack, WithoutAnActiveReleaseAnswersHealthyAndWritesNothing) {
    // No state file at all.
    EXPECT_EQ(run("ack", {"-sequence", "5"}).result, kHealthy);
    EXPECT_EQ(state(), "<absent>");

    // A state without releases, after a rollback to the baseline.
    SleepingProcess game;
    // Release 2 is acknowledged, and one rollback then leaves a state file that names no release
    // at all.
    installed(2, "0.3.0", game, true);
    ASSERT_EQ(run("rollback", {"-pid", std::to_string(game.pid())})["status"], "restored");
    const std::string before = state();
    const ino_t inodeBefore = inode("state.json");
    for (const char* sequence : {"0", "2", "3"}) {
        EXPECT_EQ(run("ack", {"-sequence", sequence}).result, kHealthy) << sequence;
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(inode("state.json"), inodeBefore);
}

class Rollback : public LifecycleWorld {
protected:
    Answer rollback(int64_t pid) { return run("rollback", {"-pid", std::to_string(pid)}); }
    // Builds the two-key answer that every refused rollback carries.
    static Files refusal(const std::string& message) { return Files{{"status", "error"}, {"message", message}}; }
};

// Each rollback makes previous the active release and leaves no previous behind. Highest stays at
// the largest installed sequence, so check never offers a rolled-back release again.
TEST_F(Rollback, WalksBackOneStepPerCallAndNeverOffersTheReleaseAgain) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = installed(3, "0.4.0", game, false);  // on trial
    Published four = staged(4, "0.5.0");
    // A staged release is waiting in the ready file before the first rollback.
    ASSERT_EQ(ready(), envelope(four));

    EXPECT_EQ(rollback(game.pid()).result, (Files{{"status", "restored"}, {"version", "0.3.0"}}));
    // Release 2 is active with no previous and trial off; highest stays 3 even though release 3
    // was only on trial.
    EXPECT_EQ(state(), stateJson(&two, nullptr, false, 3));
    EXPECT_EQ(ready(), "<absent>");  // the staged release is discarded; its archive stays
    EXPECT_EQ(readFile(contentPath(four)), four.archive);
    EXPECT_EQ(readFile(contentPath(three)), three.archive);

    // The feed still offers release 3: it was rolled back and is not offered again.
    serveFeed(three);
    // The feed offers sequence 3, which equals highest, so check reports current with the active
    // version 0.3.0.
    EXPECT_EQ(run("check").result, (Files{{"status", "current"}, {"version", "0.3.0"}}));
    Answer next = boot(game.pid());
    EXPECT_EQ(next["status"], "active");
    EXPECT_EQ(next["sequence"], "2");
    EXPECT_FALSE(next.has("recovered"));
    EXPECT_FALSE(next.has("trial"));

    // With no previous left, the second rollback goes to the bundled 0.2.0 and the state names no
    // release.
    EXPECT_EQ(rollback(game.pid()).result, (Files{{"status", "restored"}, {"version", "0.2.0"}}));
    EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 3));
    EXPECT_EQ(boot(game.pid()).result, (Files{{"status", "baseline"}, {"version", "0.2.0"}}));

    const std::string before = state();
    // A third rollback has nowhere to go: it exits with code 1 and leaves the state unchanged.
    Answer third = rollback(game.pid());
    EXPECT_EQ(third.process.exitCode, 1);
    EXPECT_EQ(third.result, refusal("already using the bundled game"));
    EXPECT_EQ(state(), before);

    // Only a greater sequence is offered again.
    EXPECT_EQ(run("check").result, (Files{{"status", "current"}, {"version", "0.2.0"}}));
    // Release 4 is greater than highest 3, so it is offered again even though its staged copy was
    // discarded.
    serveFeed(four);
    EXPECT_EQ(run("check")["status"], "available");
}

// With no state file, rollback answers as if already on the bundled game and creates no state.
TEST_F(Rollback, EmptyStoreIsAlreadyTheBundledGame) {
    Answer answer = run("rollback");
    EXPECT_EQ(answer.result, refusal("already using the bundled game"));
    EXPECT_EQ(state(), "<absent>");
}

// The first process installs 2 and stages 3, and the second one's boot leaves a live marker. A
// marker named after an ended pid is added by hand to check that even a refused rollback clears
// stale markers.
TEST_F(Rollback, RefusedWhileAnotherWindowRunsButStaleMarkersStillGo) {
    SleepingProcess first;
    Published two = installed(2, "0.3.0", first, true);
    Published three = staged(3, "0.4.0");
    SleepingProcess second;
    ASSERT_EQ(boot(second.pid())["other_session"], "yes");
    // endedPid gives the pid of a process that no longer runs, so the marker written under it is
    // stale.
    const std::string stale = std::to_string(endedPid());
    writeFile(storePath("sessions/" + stale), "Lumora\n");
    const std::string stateBefore = state();
    const std::string readyBefore = ready();
    const std::string refused = "close the other Lumora window before restoring";

    // The caller's own marker never counts; the other window's does.
    Answer answer = rollback(first.pid());
    EXPECT_EQ(answer.process.exitCode, 1);
    EXPECT_EQ(answer.result, refusal(refused));
    EXPECT_EQ(state(), stateBefore);
    EXPECT_EQ(ready(), readyBefore);
    // Markers are named by decimal pid; the expected names are sorted to match the order listDir
    // returns.
    std::vector<std::string> live{std::to_string(first.pid()), std::to_string(second.pid())};
    std::sort(live.begin(), live.end());
    EXPECT_EQ(listDir(storePath("sessions")), live);  // the stale marker is gone

    // Once the other window has ended, the same request goes through.
    second.stop();
    // With the second process stopped, its marker no longer counts and is removed. Release 2 has
    // no previous, so the rollback goes to the baseline, and staged release 3 is discarded.
    EXPECT_EQ(rollback(first.pid()).result, (Files{{"status", "restored"}, {"version", "0.2.0"}}));
    EXPECT_EQ(listDir(storePath("sessions")), std::vector<std::string>{std::to_string(first.pid())});
    EXPECT_EQ(ready(), "<absent>");
}

// Without -pid, or with pid 0, no marker belongs to the caller. The game's own live marker is then
// taken for another window, and the rollback is refused.
TEST_F(Rollback, WithoutPidTheCallersOwnLiveMarkerCounts) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    const std::string before = state();
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, std::vector<std::string>{"-pid", "0"}}) {
        Answer answer = run("rollback", flags);
        EXPECT_EQ(answer.result, refusal("close the other Lumora window before restoring"))
            << ::testing::PrintToString(flags);
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(rollback(game.pid()).result, (Files{{"status", "restored"}, {"version", "0.2.0"}}));
    // Highest stays 2 after the return to the baseline.
    EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 2));
}

// Release 3 is active with 2 as previous and release 4 is staged. Removing 2's archive makes the
// rollback fail before anything is written, so the staged release stays too.
TEST_F(Rollback, PreviousReleaseWithoutItsArchiveIsNotRestored) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = installed(3, "0.4.0", game, true);
    Published four = staged(4, "0.5.0");
    std::remove(contentPath(two).c_str());
    const std::string stateBefore = state();
    const ino_t inodeBefore = inode("state.json");
    const std::string readyBefore = ready();

    Answer answer = rollback(game.pid());
    EXPECT_EQ(answer.process.exitCode, 1);
    EXPECT_EQ(answer["status"], "error");
    // The message carries the file system's not-found text, so only that substring is checked.
    EXPECT_NE(answer["message"].find("No such file or directory"), std::string::npos) << answer["message"];
    EXPECT_EQ(state(), stateBefore);
    EXPECT_EQ(inode("state.json"), inodeBefore);
    EXPECT_EQ(ready(), readyBefore);

    // An altered archive is refused just the same.
    writeFile(contentPath(two), two.archive);
    alterOneByte(contentPath(two));
    // The restored but altered archive fails its hash check, and the state is still untouched.
    EXPECT_EQ(rollback(game.pid()).result, refusal("update hash mismatch"));
    EXPECT_EQ(state(), stateBefore);
}

}  // namespace
}  // namespace lumora::test
