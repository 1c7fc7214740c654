// The whole update cycle as the game drives it, release after release.
#include "updater_world.h"

#include "support/game_archive.h"

namespace lumora::test {
namespace {

class Timeline : public UpdaterWorld {};

TEST_F(Timeline, UpdatesPromoteOnTrialAndAnUnacknowledgedTrialIsUndone) {
    SleepingProcess firstGame;
    // 1. Empty store: the baseline runs; only the marker is written.
    Answer first = boot(firstGame.pid());
    ASSERT_EQ(first.process.exitCode, 0) << first.process.err;
    EXPECT_EQ(first.result, (std::map<std::string, std::string>{{"status", "baseline"}, {"version", "0.2.0"}}));
    EXPECT_FALSE(exists(storePath("state.json")));
    EXPECT_EQ(readFile(storePath("sessions/" + std::to_string(firstGame.pid()))), "Lumora\n");

    // 2. Release 2 is found and staged.
    Published two = publish(2, "0.3.0", gameArchive("two"), "Second release\nwith two lines");
    Answer check = run("check");
    EXPECT_EQ(check.result, (std::map<std::string, std::string>{{"status", "available"},
                                                                {"version", "0.3.0"},
                                                                {"sequence", "2"},
                                                                {"notes", "Second release\nwith two lines"},
                                                                {"bytes", std::to_string(two.archive.size())}}));
    Answer staged = run("stage");
    ASSERT_EQ(staged["status"], "ready") << staged["message"];
    EXPECT_TRUE(exists(storePath("ready.json")));
    EXPECT_EQ(readFile(contentPath(two)), two.archive);
    firstGame.stop();

    // 3. Next start: backup, promotion on trial; the ended game's marker goes.
    writeFile(root() + "/savegame_slot1.dat", "slot one");
    writeFile(root() + "/savegame_slot3.dat", std::string(1000, '3'));
    SleepingProcess secondGame;
    Answer promoted = boot(secondGame.pid());
    ASSERT_EQ(promoted["status"], "active") << promoted["message"];
    EXPECT_EQ(promoted["version"], "0.3.0");
    EXPECT_EQ(promoted["sequence"], "2");
    EXPECT_EQ(promoted["trial"], "yes");
    EXPECT_EQ(promoted["path"], ".lumora-updates-v1/content/" + two.sha256 + ".love");
    EXPECT_FALSE(promoted.has("recovered"));
    EXPECT_FALSE(exists(storePath("ready.json")));
    EXPECT_EQ(listDir(storePath("sessions")), std::vector<std::string>{std::to_string(secondGame.pid())});
    std::vector<std::string> backups = listDir(storePath("backups"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].rfind("before-2-", 0), 0u) << backups[0];
    EXPECT_EQ(listDir(storePath("backups/" + backups[0])),
              (std::vector<std::string>{"savegame_slot1.dat", "savegame_slot3.dat"}));
    EXPECT_EQ(readFile(storePath("backups/" + backups[0] + "/savegame_slot1.dat")), "slot one");

    // 4. The game runs well and acknowledges; the next boot keeps release 2.
    EXPECT_EQ(run("ack", {"-sequence", "2"}).result, (std::map<std::string, std::string>{{"status", "healthy"}}));
    Answer kept = boot(secondGame.pid());
    EXPECT_EQ(kept["status"], "active");
    EXPECT_FALSE(kept.has("trial"));
    secondGame.stop();

    // 5. Release 3 is staged and promoted, then never acknowledged.
    Published three = publish(3, "0.4.0", gameArchive("three"));
    ASSERT_EQ(run("stage")["status"], "ready");
    SleepingProcess thirdGame;
    Answer trial = boot(thirdGame.pid());
    EXPECT_EQ(trial["version"], "0.4.0");
    EXPECT_EQ(trial["trial"], "yes");
    thirdGame.stop();

    // 6. No other window: the trial is undone, back to release 2.
    SleepingProcess fourthGame;
    Answer recovered = boot(fourthGame.pid());
    EXPECT_EQ(recovered["status"], "active");
    EXPECT_EQ(recovered["version"], "0.3.0");
    EXPECT_EQ(recovered["path"], ".lumora-updates-v1/content/" + two.sha256 + ".love");
    EXPECT_EQ(recovered["recovered"], "yes");
    EXPECT_FALSE(recovered.has("trial"));

    // 7. Release 3 is never offered again.
    EXPECT_EQ(run("check").result,
              (std::map<std::string, std::string>{{"status", "current"}, {"version", "0.3.0"}}));
    EXPECT_EQ(run("stage")["status"], "current");
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace lumora::test
