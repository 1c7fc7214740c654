// Boot through the built program: which content the game runs, what a second
// game window may not change, and what a failed installation leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>

#include "lifecycle_world.h"

namespace lumora::test {
namespace {

using Files = std::map<std::string, std::string>;

// Fixture with no members of its own; every helper comes from LifecycleWorld.
class Boot : public LifecycleWorld {};

TEST_F(Boot, RefusesCallersThatAreNoRunningProcess) {
    // A boot that went ahead would undo this trial and replace the ended
    // game's marker with its own.
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, false);
    // The pid is saved before stop, so it names a process that has just ended.
    const int64_t ended = game.pid();
    game.stop();
    // Snapshot of every store file with its contents. It is compared after each case, so any
    // write, a new marker included, fails the case.
    const Files before = storeFiles();
    const ino_t stateInode = inode("state.json");
    struct Case {
        const char* what;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"no -pid", {}},
        {"pid 0", {"-pid", "0"}},
        {"negative pid", {"-pid", "-" + std::to_string(getpid())}},
        {"ended process", {"-pid", std::to_string(ended)}},
    };
    for (const Case& c : cases) {
        Answer answer = run("boot", c.flags);
        EXPECT_EQ(answer.process.exitCode, 1) << c.what;
        EXPECT_EQ(answer.result, (Files{{"status", "error"}, {"message", "invalid game process"}})) << c.what;
        EXPECT_EQ(storeFiles(), before) << c.what;
    }
    // The inode check catches a rewrite with identical contents, which the content snapshot would
    // miss.
    EXPECT_EQ(inode("state.json"), stateInode);
}

TEST_F(Boot, SecondWindowChangesNothingTheFirstDependsOn) {
    SleepingProcess first;
    Published two = installed(2, "0.3.0", first, false);  // release 2 runs on trial
    Published three = staged(3, "0.4.0");
    const std::string stateOnTrial = state();
    // Before the second window: release 2 is active on trial with highest 2, and release 3 sits in
    // the ready file.
    ASSERT_EQ(stateOnTrial, stateJson(&two, nullptr, true, 2));
    ASSERT_EQ(ready(), envelope(three));

    SleepingProcess second;
    Files before = storeFiles();
    const ino_t stateInode = inode("state.json");
    // The second boot reports the active release with trial and other_session set. It neither
    // promotes release 3 nor ends or undoes the trial.
    Answer answer = boot(second.pid());
    EXPECT_EQ(answer.result, (Files{{"status", "active"},
                                    {"version", "0.3.0"},
                                    {"sequence", "2"},
                                    {"notes", "Release notes"},
                                    {"bytes", std::to_string(two.archive.size())},
                                    {"path", ".lumora-updates-v1/content/" + two.sha256 + ".love"},
                                    {"trial", "yes"},
                                    {"other_session", "yes"}}));
    // Only the second window's marker is new; state and ready file are as they were.
    before[".lumora-updates-v1/" + markerName(second.pid())] = "Lumora\n";
    EXPECT_EQ(storeFiles(), before);
    EXPECT_EQ(inode("state.json"), stateInode);
    EXPECT_EQ(listDir(storePath("backups")).size(), 1u);  // only the backup of release 2's installation

    // Both windows end without an acknowledgement: the next boot undoes the
    // trial and leaves the staged release for the boot after it.
    first.stop();
    second.stop();
    SleepingProcess third;
    // No live marker is left and the trial was never acknowledged, so this boot restores the
    // baseline and reports recovered; highest stays 2.
    Answer recovered = boot(third.pid());
    EXPECT_EQ(recovered.result,
              (Files{{"status", "baseline"}, {"version", "0.2.0"}, {"recovered", "yes"}}));
    EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 2));
    // Recovery and promotion happen in separate boots: the ready file outlives the boot that
    // recovers.
    EXPECT_EQ(ready(), envelope(three));
    // The markers of the ended windows are removed; only the new process's marker remains.
    EXPECT_EQ(listDir(storePath("sessions")), std::vector<std::string>{std::to_string(third.pid())});

    // The same process boots again, and release 3 moves from the ready file onto trial with no
    // previous, since the baseline was running.
    Answer promoted = boot(third.pid());
    EXPECT_EQ(promoted["sequence"], "3");
    EXPECT_EQ(promoted["trial"], "yes");
    EXPECT_EQ(state(), stateJson(&three, nullptr, true, 3));
    EXPECT_EQ(ready(), "<absent>");
}

// While another window is live, a broken active archive is an error rather than a fallback, in
// line with the rule that a second window changes nothing.
TEST_F(Boot, SecondWindowWithABrokenActiveArchiveFailsAndChangesNothing) {
    SleepingProcess first;
    Published two = installed(2, "0.3.0", first, true);
    Published three = installed(3, "0.4.0", first, false);  // previous 2 would be a usable fallback
    const std::string archive = contentPath(three);
    const std::string intact = three.archive;
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::string message;  // empty: the file system's not-found message
    };
    // Hash and length mismatches give fixed messages; a deleted archive gives the file system's
    // own error text.
    const Case cases[] = {
        {"one byte altered", [&] { alterOneByte(archive); }, "update hash mismatch"},
        {"one byte short", [&] { writeFile(archive, intact.substr(1)); }, "update length mismatch"},
        {"archive deleted", [&] { std::remove(archive.c_str()); }, ""},
    };
    for (const Case& c : cases) {
        // Each case breaks the archive fresh, and the intact bytes are written back at the end, so
        // no case builds on the one before.
        c.breakIt();
        const Files before = storeFiles();
        SleepingProcess second;
        Answer answer = boot(second.pid());
        EXPECT_EQ(answer.process.exitCode, 1) << c.what;
        EXPECT_EQ(answer["status"], "error") << c.what;
        if (c.message.empty()) {
            EXPECT_NE(answer["message"].find("No such file or directory"), std::string::npos)
                << c.what << ": " << answer["message"];
        } else {
            EXPECT_EQ(answer["message"], c.message) << c.what;
        }
        EXPECT_EQ(storeFiles(), before) << c.what;  // no fallback, no marker
        // The marker is also checked by name, because a failed boot must not register the window.
        EXPECT_FALSE(exists(storePath(markerName(second.pid())))) << c.what;
        writeFile(archive, intact);
    }
    // After all three cases the state still has 3 on trial with 2 as previous.
    EXPECT_EQ(state(), stateJson(&three, &two, true, 3));
}

// Without another window, a broken active archive makes boot fall back, to previous if its archive
// is there and otherwise to the baseline, with exit code 0 either way.
TEST_F(Boot, BrokenActiveArchiveWithoutOtherWindowFallsBack) {
    struct Case {
        const char* what;
        bool previousIntact;
    };
    for (const Case& c : {Case{"previous release intact", true}, Case{"previous archive gone too", false}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty save directory so the first case's releases do not carry
        // over.
        removeTree(root());
        SleepingProcess game;
        Published two = installed(2, "0.3.0", game, true);
        Published three = installed(3, "0.4.0", game, true);
        ASSERT_EQ(state(), stateJson(&three, &two, false, 3));
        std::remove(contentPath(three).c_str());
        if (!c.previousIntact) std::remove(contentPath(two).c_str());

        Answer answer = boot(game.pid());
        ASSERT_EQ(answer.process.exitCode, 0) << answer["message"];
        if (c.previousIntact) {
            EXPECT_EQ(answer["status"], "active");
            EXPECT_EQ(answer["sequence"], "2");
            EXPECT_EQ(answer["path"], ".lumora-updates-v1/content/" + two.sha256 + ".love");
            // The fallback clears previous and keeps highest 3.
            EXPECT_EQ(state(), stateJson(&two, nullptr, false, 3));
        } else {
            EXPECT_EQ(answer.result, (Files{{"status", "baseline"}, {"version", "0.2.0"}}));
            EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 3));
        }
        // A fallback is neither a recovery nor a failed installation, so none of these keys
        // appear.
        EXPECT_FALSE(answer.has("recovered"));
        EXPECT_FALSE(answer.has("message"));
        EXPECT_FALSE(answer.has("trial"));
    }
}

TEST_F(Boot, DeletedActiveArchiveWithNoPreviousReleaseFallsBackToTheBaseline) {
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, false);  // on trial: recovery comes first
    std::remove(contentPath(two).c_str());
    Answer answer = boot(game.pid());
    // The unacknowledged trial is undone first, which lands on the baseline and sets recovered.
    EXPECT_EQ(answer.result, (Files{{"status", "baseline"}, {"version", "0.2.0"}, {"recovered", "yes"}}));
    EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 2));

    // Acknowledged this time: the broken archive alone sends the game back.
    Published three = installed(3, "0.4.0", game, true);
    std::remove(contentPath(three).c_str());
    // Release 3 is acknowledged with no previous, so the missing archive alone sends the boot to
    // the baseline: no recovered key, and highest stays 3.
    EXPECT_EQ(boot(game.pid()).result, (Files{{"status", "baseline"}, {"version", "0.2.0"}}));
    EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 3));
}

// A boot with nothing to promote, recover or drop leaves state.json untouched but writes its
// marker afresh.
TEST_F(Boot, BootThatChangesNothingWritesOnlyItsMarker) {
    SleepingProcess game;
    // Empty store: no state file appears.
    EXPECT_EQ(boot(game.pid())["status"], "baseline");
    EXPECT_EQ(state(), "<absent>");

    Published two = installed(2, "0.3.0", game, true);
    const ino_t stateInode = inode("state.json");
    const ino_t markerInode = inode(markerName(game.pid()));
    const Files before = storeFiles();
    Answer kept = boot(game.pid());
    EXPECT_EQ(kept["status"], "active");
    EXPECT_EQ(kept["sequence"], "2");
    EXPECT_EQ(storeFiles(), before);
    EXPECT_EQ(inode("state.json"), stateInode);
    EXPECT_NE(inode(markerName(game.pid())), markerInode);  // the marker is rewritten

    // A ready file holding a release that is not newer is removed silently;
    // nothing else changes.
    writeFile(storePath("ready.json"), envelope(two));
    Answer dropped = boot(game.pid());
    // The answer equals the previous boot's, so dropping a stale ready file adds no message key.
    EXPECT_EQ(dropped.result, kept.result);
    EXPECT_EQ(ready(), "<absent>");
    EXPECT_EQ(storeFiles(), before);
    EXPECT_EQ(inode("state.json"), stateInode);
}

// Size limit for a copied slot; the cases use exactly this size and one byte more.
constexpr size_t kSlotLimit = 16777216;

// Installing a release backs up the save slots present in the save directory.
TEST_F(Boot, BackupCopiesSlotsUpToTheLimitAndSkipsMissingOnes) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> slots;
    };
    const Case cases[] = {
        {"slot of exactly the limit, slot 2 missing",
         {{"savegame_slot1.dat", std::string(kSlotLimit, 's')}, {"savegame_slot3.dat", "three"}}},
        {"no slots at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(root());
        SleepingProcess game;
        EXPECT_EQ(boot(game.pid())["status"], "baseline");  // prepares the save directory
        for (const auto& [name, bytes] : c.slots) writeFile(root() + "/" + name, bytes);
        // Installing release 2 makes exactly one backup directory, whose name is read back rather
        // than built.
        Published two = installed(2, "0.3.0", game, false);
        const std::vector<std::string> backups = listDir(storePath("backups"));
        ASSERT_EQ(backups.size(), 1u);
        std::vector<std::string> expected;
        for (const auto& [name, bytes] : c.slots) {
            expected.push_back(name);
            // The comparison uses == inside EXPECT_TRUE, so a failure does not print a limit-sized
            // string.
            EXPECT_TRUE(readFile(storePath("backups/" + backups[0] + "/" + name)) == bytes) << name;
        }
        // A missing slot 2 gives no file and no error; only the slots that are present appear.
        EXPECT_EQ(listDir(storePath("backups/" + backups[0])), expected);
    }
}

// What a failed installation is given to work with.
struct StagedPaths {
    std::string root;     // the save directory
    std::string archive;  // the staged release's archive
    std::string ready;    // the ready file
};

// A release staged on top of an acknowledged release 2, whose installation
// then fails in one of several ways.
struct StagedFailure {
    const char* what;
    // Called once before the first boot, with the paths of the save directory, the staged archive
    // and the ready file.
    void (*breakIt)(const StagedPaths&);
    std::string message;                // the "message" key; a trailing "*" stands for any non-empty rest
    bool backupMade;                    // each attempt gets to the backup
    std::vector<std::string> backedUp;  // the slot copies each attempt's backup directory holds
};

// Lets gtest print a case by its what text instead of the struct's raw bytes.
void PrintTo(const StagedFailure& c, std::ostream* out) { *out << c.what; }

class BootStagedFailure : public LifecycleWorld, public ::testing::WithParamInterface<StagedFailure> {};

// Release 3 is staged over an acknowledged release 2 and then broken. Each boot must keep running
// 2, report the failure in message, and leave the state and ready file in place, so the same
// failure comes back on the next boot.
TEST_P(BootStagedFailure, IsReportedAndLeavesReadyFileAndStateAsTheyWere) {
    const StagedFailure& c = GetParam();
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = staged(3, "0.4.0");
    c.breakIt(StagedPaths{root(), contentPath(three), storePath("ready.json")});
    const std::string stateBefore = state();
    const std::string readyBefore = ready();
    const ino_t stateInode = inode("state.json");
    const std::vector<std::string> backupsBefore = listDir(storePath("backups"));
    // A trailing * means only the prefix is fixed and the rest varies. Every instantiated message
    // is non-empty, so back() is defined.
    const bool anyRest = c.message.back() == '*';
    const std::string prefix = anyRest ? c.message.substr(0, c.message.size() - 1) : c.message;

    for (int attempt = 1; attempt <= 2; ++attempt) {  // the same at every boot
        SCOPED_TRACE(attempt);
        Answer answer = boot(game.pid());
        // A failed installation is not a failed boot: the exit code is 0 and the active release
        // still answers.
        ASSERT_EQ(answer.process.exitCode, 0) << answer["message"];
        EXPECT_EQ(answer["status"], "active");
        EXPECT_EQ(answer["sequence"], "2");
        EXPECT_FALSE(answer.has("trial"));
        if (anyRest) {
            // rfind(prefix, 0) == 0 tests for a prefix, and the size check makes sure something
            // follows it.
            EXPECT_EQ(answer["message"].rfind(prefix, 0), 0u) << answer["message"];
            EXPECT_GT(answer["message"].size(), prefix.size());
        } else {
            EXPECT_EQ(answer["message"], c.message);
        }
        EXPECT_EQ(state(), stateBefore);
        EXPECT_EQ(inode("state.json"), stateInode);
        EXPECT_EQ(ready(), readyBefore);
    }
    const std::vector<std::string> backups = listDir(storePath("backups"));
    // An archive or ready-file failure stops the install before the backup step, so no backup
    // directory is added.
    if (!c.backupMade) {
        EXPECT_EQ(backups, backupsBefore);
        return;
    }
    // Each attempt leaves its own directory with the copies written before the failure.
    ASSERT_EQ(backups.size(), backupsBefore.size() + 2);
    for (const std::string& name : backups) {
        // Only release 3's directories are checked; the earlier backup from installing release 2
        // is skipped by its name prefix.
        if (name.rfind("before-3-", 0) != 0) continue;
        EXPECT_EQ(listDir(storePath("backups/" + name)), c.backedUp) << name;
        for (const std::string& slot : c.backedUp) {
            // Each copy must match the slot as it is now; the failure never changes the slots
            // themselves.
            EXPECT_EQ(readFile(storePath("backups/" + name + "/" + slot)), readFile(root() + "/" + slot));
        }
    }
}

// The first three cases break the archive or ready file; the last two keep both intact, so the
// installation gets as far as the backup.
INSTANTIATE_TEST_SUITE_P(
    Boot, BootStagedFailure,
    ::testing::Values(
        StagedFailure{"archive deleted", [](const StagedPaths& p) { std::remove(p.archive.c_str()); },
                      "Update not installed: *", false, {}},
        StagedFailure{"archive altered", [](const StagedPaths& p) { alterOneByte(p.archive); },
                      "Update not installed: update hash mismatch", false, {}},
        StagedFailure{"ready file not JSON", [](const StagedPaths& p) { writeFile(p.ready, "{\"payload\":"); },
                      "Update not installed: *", false, {}},
        StagedFailure{"slot one byte over the limit",
                      [](const StagedPaths& p) {
                          writeFile(p.root + "/savegame_slot1.dat", "slot one");
                          // Slot 2 is one byte over the limit, so the backup stops after copying
                          // slot 1 and slot 3 is never copied. The expected backedUp list shows
                          // the slots are taken in order.
                          writeFile(p.root + "/savegame_slot2.dat", std::string(kSlotLimit + 1, 'x'));
                          writeFile(p.root + "/savegame_slot3.dat", "slot three");
                      },
                      "Update not installed: save backup failed: save backup too large", true,
                      {"savegame_slot1.dat"}},
        StagedFailure{"directory in place of a slot",
                      [](const StagedPaths& p) {
                          // A directory where slot 1 should be fails the backup at the first slot,
                          // so nothing is copied, slot 2 included.
                          mkdir((p.root + "/savegame_slot1.dat").c_str(), 0700);
                          writeFile(p.root + "/savegame_slot2.dat", "slot two");
                      },
                      "Update not installed: save backup failed: update file is not a regular file", true, {}}),
    [](const ::testing::TestParamInfo<StagedFailure>& param) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character of what becomes an underscore.
        std::string name;
        for (const char* p = param.param.what; *p; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

}  // namespace
}  // namespace lumora::test
