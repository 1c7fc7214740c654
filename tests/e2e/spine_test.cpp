// The command spine through the built program: flags, validation, store
// preparation, the busy lock and the result file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/filesystem.h"
#include "support/test_support.h"

namespace lumora {
namespace {

using test::decodeResult;
using test::exists;
using test::readFile;
using test::runProgram;
using test::TempDir;

const std::string kProgram = LUMORA_TEST_BINARY;
const std::string kShipped = LUMORA_SHIPPED_BINARY;

TEST(Spine, NoArgumentsIsAnErrorOnStandardErrorOnly) {
    TempDir dir;
    auto run = runProgram(kProgram, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "expected boot, check, stage, ack, rollback, keygen or sign\n");
    EXPECT_EQ(run.out, "");
}

// None of these requests may create the save root.
TEST(Spine, InvalidRequestsCreateNothing) {
    TempDir dir;
    const std::string root = dir / "save";
    const std::string validation = "absolute save root and valid job token required\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // An empty `err` marks the flag-parser failures, whose text holds both the parser's
        // message and the usage.
        std::string err;  // exact standard error, or empty to check only the last line
    };
    const Case cases[] = {
        {"relative root", {"boot", "-root", "save", "-job", "j"}, validation},
        {"empty root", {"boot", "-root", "", "-job", "j"}, validation},
        {"no root", {"boot", "-job", "j"}, validation},
        {"81-character job", {"boot", "-root", root, "-job", std::string(81, 'a')}, validation},
        {"underscore job", {"boot", "-root", root, "-job", "a_b"}, validation},
        {"space job", {"boot", "-root", root, "-job", "a b"}, validation},
        {"trailing line feed", {"boot", "-root", root, "-job", "ab\n"}, validation},
        {"empty job", {"boot", "-root", root}, validation},
        {"bad pid", {"boot", "-root", root, "-job", "j", "-pid", "12x"}, ""},
        {"help", {"boot", "-root", root, "-job", "j", "-help"}, ""},
        {"undefined flag", {"boot", "-root", root, "-job", "j", "-verbose"}, ""},
        {"missing value", {"boot", "-root", root, "-job"}, ""},
    };
    for (const Case& c : cases) {
        auto run = runProgram(kProgram, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err) << c.what;
        } else {
            // The parser's message and usage, then the failure once more.
            EXPECT_NE(run.err.find("-root"), std::string::npos) << c.what << ": " << run.err;
            // The usage text describes -root, so its wording is checked here.
            EXPECT_NE(run.err.find("LÖVE save directory"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(exists(root)) << c.what;
    }
}

TEST(Spine, AcceptsAJobTokenOfEightyCharacters) {
    TempDir dir;
    const std::string job(80, 'J');
    // "Boot" is not a known operation, so the exit code is 1. The result file still appears, which
    // shows the 80-character token passed validation.
    auto run = runProgram(kProgram, {"Boot", "-root", dir.path(), "-job", job});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(exists(dir / (".lumora-updates-v1/result-" + job + ".txt")));
}

TEST(Spine, UnknownOperationPreparesTheStoreAndAnswersWithAnError) {
    TempDir dir;
    const std::string root = dir / "new/save";
    // "-pid 0x10" passes flag parsing, unlike "12x" above, so the run reaches the operation
    // lookup. The root's missing parents are created.
    auto run = runProgram(kProgram, {"Boot", "-root", root, "-job", "job-1", "-pid", "0x10"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "unknown updater operation\n");
    const std::string store = root + "/.lumora-updates-v1";
    // A prepared store holds exactly these entries after one request.
    EXPECT_EQ(test::listDir(store),
              (std::vector<std::string>{"backups", "busy", "content", "result-job-1.txt", "sessions"}));
    std::string result = readFile(store + "/result-job-1.txt");
    // The line order of the result file is not fixed, and spaces in values are written as '+'.
    EXPECT_TRUE(result == "status\terror\nmessage\tunknown+updater+operation\n" ||
                result == "message\tunknown+updater+operation\nstatus\terror\n")
        << result;
    // The lock was released.
    auto lock = platform::lockFile(store + "/busy", "busy");
    // Taking the lock succeeds only because the program gave it up before exiting.
    ASSERT_TRUE(lock.ok());
    lock.value();
}

TEST(Spine, ABusyStoreIsAnsweredAtOnceAndTheHolderKeepsItsLock) {
    TempDir dir;
    // "noop" is an unknown operation; it is run only to prepare the store.
    auto prepare = runProgram(kProgram, {"noop", "-root", dir.path(), "-job", "first"});
    ASSERT_EQ(prepare.exitCode, 1);
    const std::string store = dir / ".lumora-updates-v1";
    // The test holds the busy lock while the second request runs.
    auto held = platform::lockFile(store + "/busy", "busy");
    ASSERT_TRUE(held.ok());

    auto run = runProgram(kProgram, {"check", "-root", dir.path(), "-job", "second"});
    EXPECT_EQ(run.exitCode, 1);
    // The request fails at once with this message instead of waiting for the lock.
    EXPECT_EQ(run.err, "another updater operation is running\n");
    EXPECT_EQ(decodeResult(readFile(store + "/result-second.txt")),
              (std::map<std::string, std::string>{{"status", "error"},
                                                  {"message", "another updater operation is running"}}));
    // Still ours.
    EXPECT_FALSE(platform::lockFile(store + "/busy", "busy").ok());
    held.value();
}

TEST(Spine, AnUnwritableResultFileIsReportedOnStandardError) {
    TempDir dir;
    ASSERT_EQ(runProgram(kProgram, {"noop", "-root", dir.path(), "-job", "x"}).exitCode, 1);
    const std::string store = dir / ".lumora-updates-v1";
    // A directory at the result path makes the result write fail.
    ASSERT_EQ(mkdir((store + "/result-blocked.txt").c_str(), 0700), 0);
    auto run = runProgram(kProgram, {"noop", "-root", dir.path(), "-job", "blocked"});
    EXPECT_EQ(run.exitCode, 1);
    // The reported failure must be the write error, not the ordinary unknown-operation message.
    EXPECT_NE(run.err, "unknown updater operation\n");
    EXPECT_FALSE(run.err.empty());
    // No temporary file is left, and the lock is free again.
    for (const auto& name : test::listDir(store)) EXPECT_EQ(name.rfind(".write-", 0), std::string::npos) << name;
    auto lock = platform::lockFile(store + "/busy", "busy");
    EXPECT_TRUE(lock.ok());
    if (lock.ok()) lock.value();
}

TEST(Spine, TheUnconfiguredShippedBuildRefusesEveryGameRequest) {
    TempDir dir;
    for (const char* word : {"boot", "check", "stage", "ack", "rollback"}) {
        // Every game operation is refused by the shipped build, even with valid flags and a pid.
        auto run = runProgram(kShipped, {word, "-root", dir / "save", "-job", "j", "-pid", "1"});
        EXPECT_EQ(run.exitCode, 1) << word;
        EXPECT_EQ(run.err, "updater is not configured\n") << word;
    }
    // The refusal comes before any store is prepared.
    EXPECT_FALSE(exists(dir / "save"));
}

TEST(Spine, PublisherCommandsNeverTouchAStore) {
    TempDir dir;
    for (const char* word : {"keygen", "sign"}) {
        // keygen and sign fail with store flags, and no save directory appears.
        auto run = runProgram(kProgram, {word, "-root", dir / "save", "-job", "j"});
        EXPECT_EQ(run.exitCode, 1) << word;
    }
    EXPECT_FALSE(exists(dir / "save"));
}

}  // namespace
}  // namespace lumora
