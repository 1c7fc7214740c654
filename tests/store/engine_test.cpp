#include "store/engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace lumora {
namespace {

using test::exists;
using test::TempDir;
using test::writeFile;

Engine configured(const std::string& root) {
    Engine engine;
    engine.root = root;
    engine.feedURL = "https://updates.lumora.example/updates/stable.json";
    engine.baselineVersion = "0.2.0";
    engine.baselineSequence = 1;
    engine.publicKey = std::string(32, '\x01');
    return engine;
}

TEST(EngineInit, CreatesTheStoreBeneathAMissingSaveDirectory) {
    TempDir dir;
    Engine engine = configured(dir / "save/deeper");
    ASSERT_FALSE(engine.init());
    for (const char* sub : {"", "/content", "/backups", "/sessions"}) {
        struct stat st {};
        std::string path = dir / "save/deeper/.lumora-updates-v1" + std::string(sub);
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    EXPECT_TRUE(engine.client.has_value());
    EXPECT_EQ(engine.client->timeout, std::chrono::seconds(900));
    // A second preparation of an existing store succeeds.
    EXPECT_FALSE(engine.init());
}

TEST(EngineInit, RefusesAnUnconfiguredBuildBeforeTouchingTheDisk) {
    struct Case {
        const char* what;
        size_t keyBytes;
        int64_t sequence;
        const char* version;
    };
    const Case cases[] = {{"31-byte key", 31, 1, "0.2.0"}, {"33-byte key", 33, 1, "0.2.0"},
                          {"sequence 0", 32, 0, "0.2.0"},  {"sequence -1", 32, -1, "0.2.0"},
                          {"version 1.2", 32, 1, "1.2"},   {"version v1.2.3", 32, 1, "v1.2.3"}};
    for (const Case& c : cases) {
        TempDir dir;
        Engine engine = configured(dir / "save");
        engine.publicKey = std::string(c.keyBytes, 'k');
        engine.baselineSequence = c.sequence;
        engine.baselineVersion = c.version;
        EXPECT_EQ(engine.init().message(), "updater is not configured") << c.what;
        EXPECT_FALSE(exists(dir / "save")) << c.what;
    }
}

TEST(EngineInit, RefusesLinksAndFilesInPlaceOfStoreDirectories) {
    {
        TempDir dir;
        writeFile(dir / ".lumora-updates-v1", "not a directory");
        Engine engine = configured(dir.path());
        Error error = engine.init();
        EXPECT_TRUE(error);
        EXPECT_NE(error.message(), "unsafe update directory");
        EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{".lumora-updates-v1"});
    }
    {
        TempDir dir;
        ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / ".lumora-updates-v1").c_str(), 0700), 0);
        ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / ".lumora-updates-v1/sessions").c_str()), 0);
        Engine engine = configured(dir.path());
        EXPECT_EQ(engine.init().message(), "unsafe update directory");
        // The directories before the link were made and examined.
        EXPECT_TRUE(exists(dir / ".lumora-updates-v1/content"));
        EXPECT_TRUE(exists(dir / ".lumora-updates-v1/backups"));
    }
    {
        // The save directory itself may be a link.
        TempDir dir;
        ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
        ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
        Engine engine = configured(dir / "linked");
        EXPECT_FALSE(engine.init());
        EXPECT_TRUE(exists(dir / "real/.lumora-updates-v1/sessions"));
    }
}

TEST(EngineContent, NamesTheArchiveByItsDigest) {
    Engine engine = configured("/save/root");
    Release release;
    release.SHA256 = std::string(64, 'a');
    EXPECT_EQ(engine.content(release), "/save/root/.lumora-updates-v1/content/" + std::string(64, 'a') + ".love");
    engine.root = "/save/./x/../root/";
    EXPECT_EQ(engine.content(release), "/save/root/.lumora-updates-v1/content/" + std::string(64, 'a') + ".love");
}

TEST(BusyLock, SecondHolderIsRefusedAtOnceUntilReleased) {
    TempDir dir;
    Engine engine = configured(dir.path());
    ASSERT_FALSE(engine.init());
    Outcome<platform::UnlockAction> first = engine.lock();
    ASSERT_TRUE(first.ok()) << first.error.message();
    Outcome<platform::UnlockAction> second = engine.lock();
    EXPECT_EQ(second.error.message(), "another updater operation is running");
    first.value();
    Outcome<platform::UnlockAction> third = engine.lock();
    EXPECT_TRUE(third.ok());
    third.value();
    // The busy file stays, empty.
    EXPECT_EQ(test::readFile(dir / ".lumora-updates-v1/busy"), "");
}

TEST(BusyLock, AKilledHolderLeavesTheStoreFree) {
    TempDir dir;
    Engine engine = configured(dir.path());
    ASSERT_FALSE(engine.init());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Outcome<platform::UnlockAction> held = engine.lock();
        char ok = held.ok() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_EQ(engine.lock().error.message(), "another updater operation is running");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Outcome<platform::UnlockAction> after = engine.lock();
    EXPECT_TRUE(after.ok());
    if (after.ok()) after.value();
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace lumora
