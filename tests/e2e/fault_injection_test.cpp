// Faults of the file system under the built program: a read-only store or
// store directory, a state file that is in use, not a regular file or too
// large, store directories replaced by links, a result file that cannot be
// written, and a disk that fills up during the backup of the save slots.
// Every case gives its message and loses nothing that was there before.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "lifecycle_world.h"

namespace lumora::test {
namespace {

using Files = std::map<std::string, std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A mount for the length of a test: a directory or file bound onto itself
// (optionally read-only), or a small tmpfs. Unmounted when it goes away.
class Mount {
public:
    enum class Kind { bind, readOnlyBind, tmpfs };

    Mount(Kind kind, const std::string& path, const std::string& size = "") : path_(path) {
        if (kind == Kind::tmpfs) {
            mkdir(path.c_str(), 0700);
            const std::string options = "size=" + size + ",mode=0700";
            mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        } else {
            mounted_ = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && kind == Kind::readOnlyBind &&
                ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                failure_ = std::strerror(errno);
                umount2(path.c_str(), MNT_DETACH);
                mounted_ = false;
                return;
            }
        }
        if (!mounted_) failure_ = std::strerror(errno);
    }
    ~Mount() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return mounted_; }
    std::string why() const { return "cannot mount on " + path_ + " here: " + failure_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string failure_;
};

class FaultInjection : public LifecycleWorld {
protected:
    // Release 2 installed and acknowledged, release 3 staged, the feed
    // offering release 4: every operation has something to write.
    void busyStore(const SleepingProcess& game) {
        two_ = installed(2, "0.3.0", game, true);
        three_ = staged(3, "0.4.0");
        four_ = publish(4, "0.5.0", gameArchive("release-4"));
    }

    // Every operation of the game with the flags it needs.
    static std::vector<std::pair<std::string, std::vector<std::string>>> everyOperation(int64_t pid) {
        const std::string p = std::to_string(pid);
        return {{"check", {}},
                {"stage", {}},
                {"boot", {"-pid", p}},
                {"ack", {"-sequence", "2"}},
                {"rollback", {"-pid", p}}};
    }

    Published two_, three_, four_;
};

TEST_F(FaultInjection, AReadOnlyStoreAnswersOnStandardErrorAndChangesNothing) {
    SleepingProcess game;
    busyStore(game);
    Mount readOnly(Mount::Kind::readOnlyBind, storePath(""));
    if (!readOnly.mounted()) GTEST_SKIP() << readOnly.why();
    const Files before = snapshot();

    for (const auto& [word, flags] : everyOperation(game.pid())) {
        SCOPED_TRACE(word);
        Answer answer = run(word, flags);
        // Neither the busy lock nor the result file can be had: the failure
        // to write the answer is all that reaches the player.
        EXPECT_EQ(answer.process.exitCode, 1);
        EXPECT_FALSE(answer.hasResult);
        ASSERT_FALSE(answer.process.err.empty());
        EXPECT_TRUE(contains(answer.process.err, std::strerror(EROFS))) << answer.process.err;
        EXPECT_EQ(answer.process.err.back(), '\n');
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(requestsFor(four_.urlPath), 0u);
}

TEST_F(FaultInjection, AReadOnlyDirectoryInsideTheStoreFailsOnlyWhatMustWriteThere) {
    struct Case {
        const char* what;
        const char* directory;  // made read-only
        std::string word;
        bool withReady;         // release 3 waits in the ready file
        bool succeeds;          // exit status 0 with a sound answer
        std::string status;
        // "message": "*" for the file system's failure naming the directory,
        // a prefix followed by that failure when it ends in "*", none when empty
        std::string message;
    };
    const std::string rofs = std::strerror(EROFS);
    const Case cases[] = {
        // The marker cannot be written: the boot fails, having changed nothing else.
        {"boot, read-only sessions", "sessions", "boot", false, false, "error", "*"},
        // A stale marker that cannot be removed does not stand in the way.
        {"rollback, read-only sessions", "sessions", "rollback", true, true, "restored", ""},
        // The download has nowhere to go.
        {"stage, read-only content", "content", "stage", true, false, "error", "*"},
        // The staged release is not installed; the game runs what it ran.
        {"boot, read-only backups", "backups", "boot", true, true, "active", "Update not installed: save backup failed: *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh save directory for each case.
        removeTree(root());
        SleepingProcess game;
        busyStore(game);
        if (!c.withReady) removeTree(storePath("ready.json"));
        SleepingProcess ended;
        const std::string staleMarker = storePath(markerName(ended.pid()));
        writeFile(staleMarker, "Lumora\n");
        ended.stop();
        const std::string stateBefore = state();
        const std::string readyBefore = ready();
        const std::vector<std::string> sessionsBefore = listDir(storePath("sessions"));
        const Files contentBefore = [&] {
            Files files;
            for (const auto& name : listDir(storePath("content"))) files[name] = readFile(storePath("content/" + name));
            return files;
        }();

        Answer answer;
        {
            Mount readOnly(Mount::Kind::readOnlyBind, storePath(c.directory));
            if (!readOnly.mounted()) GTEST_SKIP() << readOnly.why();
            answer = c.word == "stage" ? run("stage") : run(c.word, {"-pid", std::to_string(game.pid())});
            EXPECT_TRUE(temporaries().empty());
        }
        ASSERT_TRUE(answer.hasResult) << answer.process.err;
        EXPECT_EQ(answer.process.exitCode, c.succeeds ? 0 : 1) << answer.process.err;
        EXPECT_EQ(answer["status"], c.status) << answer["message"];
        if (c.message == "*") {
            // The file system's own failure, naming what could not be written.
            EXPECT_TRUE(contains(answer["message"], rofs)) << answer["message"];
            EXPECT_TRUE(contains(answer["message"], std::string("/") + c.directory + "/")) << answer["message"];
        } else if (!c.message.empty() && c.message.back() == '*') {
            EXPECT_EQ(answer["message"].rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << answer["message"];
            EXPECT_TRUE(contains(answer["message"], rofs)) << answer["message"];
        } else {
            EXPECT_FALSE(answer.has("message")) << answer["message"];
        }
        if (c.status == "active") {
            EXPECT_EQ(answer["sequence"], "2");
        }
        if (c.status == "restored") {
            EXPECT_EQ(answer["version"], "0.2.0");
            EXPECT_EQ(state(), stateJson(nullptr, nullptr, false, 2));
            EXPECT_EQ(ready(), "<absent>");
        } else {
            EXPECT_EQ(state(), stateBefore);
            EXPECT_EQ(ready(), readyBefore);
        }
        for (const auto& [name, bytes] : contentBefore) {
            EXPECT_EQ(storeFile("content/" + name), bytes) << name;
        }
        EXPECT_EQ(listDir(storePath("content")).size(), contentBefore.size());
        if (std::string(c.directory) == "sessions") {
            // Nothing could be added or removed there: the stale marker stays.
            EXPECT_EQ(listDir(storePath("sessions")), sessionsBefore);
        }
    }
}

TEST_F(FaultInjection, AStateFileInUseCannotBeReplacedAndStaysAsItWas) {
    // A mount point cannot be renamed over: the file system's answer to a
    // state file that another program holds.
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, false);  // on trial, so boot and ack must write
    game.stop();
    SleepingProcess next;
    const std::string ebusy = std::strerror(EBUSY);
    struct Case {
        std::string word;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"ack", {"-sequence", "2"}},
        {"rollback", {"-pid", std::to_string(next.pid())}},
        {"boot", {"-pid", std::to_string(next.pid())}},  // would undo the trial
    };
    const std::string stateBefore = state();
    const ino_t stateInode = inode("state.json");
    Mount inUse(Mount::Kind::bind, storePath("state.json"));
    if (!inUse.mounted()) GTEST_SKIP() << inUse.why();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Answer answer = run(c.word, c.flags);
        EXPECT_EQ(answer.process.exitCode, 1);
        EXPECT_EQ(answer["status"], "error");
        EXPECT_EQ(answer["message"], ebusy);
        EXPECT_EQ(answer.process.err, ebusy + "\n");
        EXPECT_EQ(state(), stateBefore);
        EXPECT_EQ(inode("state.json"), stateInode);
        EXPECT_TRUE(temporaries().empty());
    }
    EXPECT_FALSE(exists(storePath(markerName(next.pid()))));
}

TEST_F(FaultInjection, AStateFileThatIsNoRegularFileOrTooLargeFailsEveryOperation) {
    SleepingProcess game;
    const Published two = signRelease(2, "0.3.0", gameArchive("two"));
    const std::string validState = stateJson(&two, nullptr, false, 2);
    struct Case {
        const char* what;
        std::function<void(const std::string& statePath, const std::string& elsewhere)> put;
        std::string message;
    };
    const Case cases[] = {
        {"directory",
         [](const std::string& path, const std::string&) {
             mkdir(path.c_str(), 0700);
             writeFile(path + "/inside", "kept");
         },
         "update file is not a regular file"},
        {"symbolic link to a valid state file",
         [&](const std::string& path, const std::string& elsewhere) {
             writeFile(elsewhere, validState);
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         },
         "update file is not a regular file"},
        // Valid JSON padded past the limit: the size alone refuses it.
        {"70 KB file",
         [&](const std::string& path, const std::string&) { writeFile(path, validState + std::string(70000, ' ')); },
         "update metadata too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(root());
        run("check");  // the store as the game's first request leaves it
        server().reset();
        const std::string elsewhere = dir() / "elsewhere-state.json";
        removeTree(elsewhere);
        c.put(storePath("state.json"), elsewhere);
        writeFile(storePath("ready.json"), envelope(two));
        const Files before = storeFiles();
        const std::string elsewhereBefore = exists(elsewhere) ? readFile(elsewhere) : "";

        for (const auto& [word, flags] : everyOperation(game.pid())) {
            SCOPED_TRACE(word);
            Answer answer = run(word, flags);
            EXPECT_EQ(answer.process.exitCode, 1);
            EXPECT_EQ(answer.result, (Files{{"status", "error"}, {"message", c.message}}));
            EXPECT_EQ(answer.process.err, c.message + "\n");
            EXPECT_EQ(storeFiles(), before);
            if (exists(elsewhere)) {
                EXPECT_EQ(readFile(elsewhere), elsewhereBefore);
            }
        }
        struct stat st {};
        ASSERT_EQ(lstat(storePath("state.json").c_str(), &st), 0);
        if (std::string(c.what) == "directory") {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        if (contains(c.what, "link")) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            char target[4096] = {};
            ASSERT_GT(readlink(storePath("state.json").c_str(), target, sizeof target - 1), 0);
            EXPECT_EQ(std::string(target), elsewhere);
        }
        // Nothing was fetched or downloaded on the strength of a state that could not be read.
        EXPECT_EQ(requestsFor(kFeedPath), 0u);
        server().reset();
    }
}

TEST_F(FaultInjection, AStoreDirectoryReplacedByALinkIsRefusedBeforeAnythingIsWritten) {
    SleepingProcess game;
    for (const char* name : {"", "content", "backups", "sessions"}) {
        const std::string what = *name ? name : "the store itself";
        SCOPED_TRACE(what);
        removeTree(root());
        removeTree(dir() / "elsewhere");
        Published two = installed(2, "0.3.0", game, true);
        // The real directory moves elsewhere and a link takes its place.
        const std::string linkPath = *name ? storePath(name) : root() + "/.lumora-updates-v1";
        const std::string target = dir() / "elsewhere";
        ASSERT_EQ(rename(linkPath.c_str(), target.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), linkPath.c_str()), 0);
        std::map<std::string, std::string> targetBefore;
        std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                                const std::string& rel) {
            for (const auto& child : listDir(path)) {
                struct stat st {};
                lstat((path + "/" + child).c_str(), &st);
                if (S_ISDIR(st.st_mode)) {
                    targetBefore[rel + child + "/"] = "<dir>";
                    walk(path + "/" + child, rel + child + "/");
                } else {
                    targetBefore[rel + child] = readFile(path + "/" + child);
                }
            }
        };
        walk(target, "");
        const std::map<std::string, std::string> frozen = targetBefore;

        for (const auto& [word, flags] : everyOperation(game.pid())) {
            SCOPED_TRACE(word);
            const std::string job = "linked-" + word;
            std::vector<std::string> args{word, "-root", root(), "-job", job};
            args.insert(args.end(), flags.begin(), flags.end());
            ProcessResult process = runProgram(LUMORA_TEST_BINARY, args, {"SSL_CERT_FILE=" + server().caFile()});
            EXPECT_EQ(process.exitCode, 1);
            EXPECT_EQ(process.err, "unsafe update directory\n");
            EXPECT_FALSE(exists(storePath("result-" + job + ".txt")));
            EXPECT_FALSE(exists(target + "/result-" + job + ".txt"));
            targetBefore.clear();
            walk(target, "");
            EXPECT_EQ(targetBefore, frozen);
        }
        struct stat st {};
        ASSERT_EQ(lstat(linkPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(requestsFor(kFeedPath), 1u);  // only the stage of the setup
        server().reset();
    }
}

TEST_F(FaultInjection, AResultFileThatCannotBeWrittenIsReportedAndReleasesTheLock) {
    SleepingProcess game;
    Published two = publish(2, "0.3.0", gameArchive("two"));
    run("check");
    const std::string eisdir = std::strerror(EISDIR);
    struct Case {
        std::string word;
        std::vector<std::string> flags;
    };
    const Case cases[] = {{"check", {}}, {"boot", {"-pid", std::to_string(game.pid())}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string job = "blocked-" + c.word;
        const std::string resultPath = storePath("result-" + job + ".txt");
        mkdir(resultPath.c_str(), 0700);
        writeFile(resultPath + "/inside", "kept");
        std::vector<std::string> args{c.word, "-root", root(), "-job", job};
        args.insert(args.end(), c.flags.begin(), c.flags.end());

        ProcessResult process = runProgram(LUMORA_TEST_BINARY, args, {"SSL_CERT_FILE=" + server().caFile()});
        EXPECT_EQ(process.exitCode, 1);
        EXPECT_TRUE(contains(process.err, eisdir)) << process.err;
        EXPECT_EQ(listDir(resultPath), std::vector<std::string>{"inside"});
        EXPECT_EQ(readFile(resultPath + "/inside"), "kept");
        EXPECT_TRUE(temporaries().empty());

        // The busy lock is free again: the next request is served.
        Answer next = run(c.word, c.flags);
        EXPECT_EQ(next.process.exitCode, 0) << next["message"];
        EXPECT_NE(next["status"], "error") << next["message"];
    }
}

TEST_F(FaultInjection, AFullDiskDuringTheSaveBackupLeavesTheStateAsItWas) {
    // Room for the store and the slots, but not for a copy of a slot.
    Mount disk(Mount::Kind::tmpfs, root(), "4m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    SleepingProcess game;
    Published two = installed(2, "0.3.0", game, true);
    Published three = staged(3, "0.4.0");
    const std::string slot(1500000, 's');
    writeFile(root() + "/savegame_slot1.dat", slot);
    writeFile(root() + "/savegame_slot2.dat", slot);
    const std::string stateBefore = state();
    const std::string readyBefore = ready();
    const ino_t stateInode = inode("state.json");
    const std::vector<std::string> backupsBefore = listDir(storePath("backups"));

    Answer answer = boot(game.pid());
    EXPECT_EQ(answer.process.exitCode, 0) << answer.process.err;
    EXPECT_EQ(answer["status"], "active");
    EXPECT_EQ(answer["sequence"], "2");
    EXPECT_FALSE(answer.has("trial"));
    const std::string prefix = "Update not installed: save backup failed: ";
    EXPECT_EQ(answer["message"].rfind(prefix, 0), 0u) << answer["message"];
    EXPECT_TRUE(contains(answer["message"], std::strerror(ENOSPC))) << answer["message"];
    EXPECT_EQ(state(), stateBefore);
    EXPECT_EQ(inode("state.json"), stateInode);
    EXPECT_EQ(ready(), readyBefore);
    EXPECT_EQ(readFile(contentPath(two)), two.archive);
    EXPECT_EQ(readFile(contentPath(three)), three.archive);
    EXPECT_EQ(readFile(root() + "/savegame_slot1.dat"), slot);
    EXPECT_TRUE(temporaries().empty());
    // The attempt's directory stays, without a partial copy in it.
    const std::vector<std::string> backups = listDir(storePath("backups"));
    ASSERT_EQ(backups.size(), backupsBefore.size() + 1);
    for (const std::string& name : backups) {
        if (name.rfind("before-3-", 0) == 0) {
            EXPECT_TRUE(listDir(storePath("backups/" + name)).empty()) << name;
        }
    }
    EXPECT_TRUE(exists(storePath(markerName(game.pid()))));
}

}  // namespace
}  // namespace lumora::test
