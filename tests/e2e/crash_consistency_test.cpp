// What survives a killed process. Each operation that writes the store
// (stage, boot with promotion and backup, boot recovering a trial, ack,
// rollback) runs again and again from the same prepared store and is killed
// with SIGKILL after stepped and random delays and right after each file
// event of the store, so that kills land before, during and after each
// durable write; a slow download is killed part-way as well.
// After every kill the store must be sound: the state and ready files absent
// or complete and verifying, each the old or the new version; no content
// file, backup copy, marker or result file partial; the busy lock free; and
// the next request must succeed with the answer the surviving state calls
// for.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "codec/base64.h"
#include "codec/json.h"
#include "lifecycle/state.h"
#include "lifecycle_world.h"
#include "platform/filesystem.h"
#include "store/engine.h"
#include "support/game_archive.h"
#include "support/sha256_hex.h"

namespace lumora::test {
namespace {

using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kAbsent = "<absent>";
// RFC 8032 section 7.1, test 1: the key the test build trusts.
constexpr const char* kTestPublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isTemporary(const std::string& base) { return startsWith(base, ".write-") || startsWith(base, ".download-"); }

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Counts what happens to the files of the store: creations, renames into
// place, removals and closes after writing, in the store, its content,
// sessions and backups directories and in backup directories as they
// appear. A kill right after the k-th event lands between two steps of the
// program's writes.
class StoreEvents {
public:
    explicit StoreEvents(const std::string& store) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
        for (const char* dir : {"", "content", "sessions", "backups"}) add(store + dir);
    }
    ~StoreEvents() { close(fd_); }
    StoreEvents(const StoreEvents&) = delete;
    StoreEvents& operator=(const StoreEvents&) = delete;

    // Waits up to `timeoutMs` for events; the number seen so far.
    int poll(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return count_;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE)) ++count_;
                if (event->wd == backupsWatch_ && (event->mask & IN_CREATE) && (event->mask & IN_ISDIR) && event->len > 0) {
                    add(backupsDir_ + "/" + event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    void add(const std::string& dir) {
        const int wd = inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE);
        if (dir.size() >= 7 && dir.compare(dir.size() - 7, 7, "backups") == 0) {
            backupsWatch_ = wd;
            backupsDir_ = dir;
        }
    }

    int fd_ = -1;
    int count_ = 0;
    int backupsWatch_ = -1;
    std::string backupsDir_;
};

// When to kill: after a delay, or right after the k-th event in the store.
struct KillPoint {
    Clock::duration delay{};
    int afterEvents = 0;  // > 0: count events instead of waiting
};

// One operation under test, with the two store versions it moves between.
struct Scenario {
    std::string name;
    std::string word;
    std::vector<std::string> flags;
    std::string stateBefore, stateAfter;  // bytes of state.json, or kAbsent
    std::string readyBefore, readyAfter;  // bytes of ready.json, or kAbsent
    Files answer;                         // the answer of an uninterrupted run
    Files nextFromBefore;                 // the next request's answer when the old state survived
    Files nextFromAfter;                  // the same when the new state had landed
};

// How the kills of one scenario went.
struct Tally {
    int tried = 0;
    int killedRunning = 0;  // the process was still running when the signal came
    int midOperation = 0;   // killed after the store had begun to change, before the answer was written
    int stateOld = 0, stateNew = 0;
};

class CrashConsistency : public LifecycleWorld {
protected:
    void SetUp() override {
        LifecycleWorld::SetUp();
        engine_.publicKey = base64Decode(kTestPublicKey).value;
        // Save slots of a few hundred kilobytes each, so that the backup of
        // a promotion takes long enough for kills to land inside it.
        mkdir(root().c_str(), 0700);
        for (int slot = 1; slot <= 3; ++slot) {
            std::string bytes(300000 + slot * 1000, '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + slot) & 0xff);
            writeFile(slotPath(slot), bytes);
        }
    }

    std::string slotPath(int slot) const { return root() + "/savegame_slot" + std::to_string(slot) + ".dat"; }

    // Releases here carry archives of about 512 KiB, so that a kill can
    // land inside their download and their hashing.
    Published stagedLarge(int64_t sequence, const std::string& version) {
        return staged(sequence, version, 512 << 10, "notes");
    }
    Published installedLarge(int64_t sequence, const std::string& version, const SleepingProcess& game,
                             bool acknowledge) {
        return installed(sequence, version, game, acknowledge, 512 << 10, "notes");
    }

    Files activeAnswer(const Published& release) const {
        return {{"status", "active"},
                {"version", release.version},
                {"sequence", std::to_string(release.sequence)},
                {"notes", "notes"},
                {"bytes", std::to_string(release.archive.size())},
                {"path", ".lumora-updates-v1/content/" + release.sha256 + ".love"}};
    }

    static Files with(Files answer, const std::string& key, const std::string& value) {
        answer[key] = value;
        return answer;
    }

    // Puts the store back to a snapshot, exactly.
    void restore(const Files& files) {
        removeTree(storePath(""));
        for (const auto& [name, bytes] : files) {
            const std::string path = root() + "/" + name;
            if (bytes == "<dir>") {
                mkdir(path.c_str(), 0700);
            } else {
                writeFile(path, bytes);
            }
        }
    }

    // The store without this request's answer and progress files, with the
    // documented leftovers of killed writes left out.
    Files durableFiles(const std::string& job) const {
        Files files;
        for (const auto& [name, bytes] : snapshot()) {
            const std::string base = name.substr(name.rfind('/') + 1);
            if (isTemporary(base) || base.find(job) != std::string::npos) continue;
            files[name] = bytes;
        }
        return files;
    }

    // A stored envelope must decode and verify against the test key.
    void expectVerifies(const std::string& what, const Envelope& envelope) {
        Outcome<Release> release = engine_.verify(envelope);
        EXPECT_TRUE(release.ok()) << what << ": " << release.error.message();
        if (release.ok()) {
            const std::string content = storePath("content/" + release.value.SHA256 + ".love");
            EXPECT_TRUE(exists(content)) << what << " names an archive that is not in place";
        }
    }

    // Every check that must hold after any kill. `job` names the killed request.
    void expectSoundStore(const Scenario& s, const std::string& job) {
        const std::string stateNow = state();
        EXPECT_TRUE(stateNow == s.stateBefore || stateNow == s.stateAfter) << "state.json: " << stateNow;
        if (stateNow != kAbsent) {
            State decoded;
            Error error = json::decode(stateNow, decoded);
            EXPECT_FALSE(error) << error.message();
            if (decoded.Active) expectVerifies("active release", *decoded.Active);
            if (decoded.Previous) expectVerifies("previous release", *decoded.Previous);
        }

        const std::string readyNow = ready();
        EXPECT_TRUE(readyNow == s.readyBefore || readyNow == s.readyAfter) << "ready.json: " << readyNow;
        if (readyNow != kAbsent) {
            Envelope envelope;
            Error error = json::decode(readyNow, envelope);
            EXPECT_FALSE(error) << error.message();
            // A ready file only ever names an archive that is in place and whole.
            expectVerifies("staged release", envelope);
        }

        for (const std::string& name : listDir(storePath("content"))) {
            if (isTemporary(name)) continue;
            ASSERT_TRUE(name.size() == 64 + 5 && name.substr(64) == ".love") << "content/" << name;
            EXPECT_EQ(sha256Hex(readFile(storePath("content/" + name))), name.substr(0, 64))
                << "content/" << name << " is partial or unverified";
        }

        for (const std::string& dir : listDir(storePath("backups"))) {
            EXPECT_TRUE(startsWith(dir, "before-")) << "backups/" << dir;
            for (const std::string& name : listDir(storePath("backups/" + dir))) {
                if (isTemporary(name)) continue;
                const int slot = name == "savegame_slot1.dat" ? 1 : name == "savegame_slot2.dat" ? 2 : 3;
                EXPECT_EQ(name, "savegame_slot" + std::to_string(slot) + ".dat");
                EXPECT_TRUE(readFile(storePath("backups/" + dir + "/" + name)) == readFile(slotPath(slot)))
                    << "backups/" << dir << "/" << name << " is not a whole copy";
            }
        }

        for (const std::string& name : listDir(storePath("sessions"))) {
            if (isTemporary(name)) continue;
            EXPECT_TRUE(allDigits(name)) << "sessions/" << name;
            EXPECT_EQ(readFile(storePath("sessions/" + name)), "Lumora\n") << "sessions/" << name;
        }

        // The answer is written last: when it is there, everything else has landed.
        const std::string resultPath = storePath("result-" + job + ".txt");
        if (exists(resultPath)) {
            EXPECT_EQ(decodeResult(readFile(resultPath)), s.answer);
            EXPECT_EQ(stateNow, s.stateAfter);
            EXPECT_EQ(readyNow, s.readyAfter);
        }
        const std::string progressPath = storePath("progress-" + job + ".txt");
        if (exists(progressPath)) {
            const std::string bytes = readFile(progressPath);
            EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << bytes;
            const Files progress = decodeResult(bytes);
            EXPECT_EQ(progress.size(), 2u) << bytes;
            EXPECT_TRUE(progress.count("bytes") && progress.count("total")) << bytes;
        }

        Outcome<platform::UnlockAction> lock = platform::lockFile(storePath("busy"), "busy lock still held");
        EXPECT_TRUE(lock.ok()) << lock.error.message();
        if (lock.ok()) lock.value();
    }

    // How an uninterrupted run went: its length, and when (from its start)
    // it wrote the first and the last file of the store.
    struct Timing {
        Clock::duration whole{};
        Clock::duration firstWrite{};
        Clock::duration lastWrite{};
        int events = 0;  // file-system events in the store
    };

    // Runs the scenario once without a kill, from `before`; the store is then
    // in its final version.
    Timing runWhole(const Scenario& s, const Files& before, const std::string& job) {
        restore(before);
        const auto startWall = std::chrono::system_clock::now();
        StoreEvents events(storePath(""));
        const Clock::time_point start = Clock::now();
        SpawnedProgram program = startProgram(requestArgs(s, job));
        Timing timing;
        while (!program.ended()) timing.events = events.poll(1);
        timing.whole = Clock::now() - start;
        EXPECT_EQ(program.wait(), 0) << s.name;
        timing.events = events.poll(0);
        const std::string resultPath = storePath("result-" + job + ".txt");
        EXPECT_TRUE(exists(resultPath)) << s.name;
        if (exists(resultPath)) {
            EXPECT_EQ(decodeResult(readFile(resultPath)), s.answer) << s.name;
        }
        EXPECT_EQ(state(), s.stateAfter) << s.name;
        EXPECT_EQ(ready(), s.readyAfter) << s.name;

        // File times of what the run wrote, except its answer.
        const auto startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(startWall.time_since_epoch());
        std::optional<Clock::duration> first, last;
        for (const auto& [name, bytes] : snapshot()) {
            struct stat st {};
            if (name.find(job) != std::string::npos || lstat((root() + "/" + name).c_str(), &st) != 0) continue;
            const std::chrono::nanoseconds written =
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec) - startNs;
            if (written.count() < 0) continue;
            const auto at = std::chrono::duration_cast<Clock::duration>(written);
            if (!first || at < *first) first = at;
            if (!last || at > *last) last = at;
        }
        timing.firstWrite = first.value_or(timing.whole / 2);
        timing.lastWrite = last.value_or(timing.whole);
        return timing;
    }

    std::vector<std::string> requestArgs(const Scenario& s, const std::string& job) const {
        std::vector<std::string> args{s.word, "-root", root(), "-job", job};
        args.insert(args.end(), s.flags.begin(), s.flags.end());
        return args;
    }

    // One kill, the checks, and the next request.
    void killOnce(const Scenario& s, const Files& before, const KillPoint& point, Tally& tally,
                  const std::function<void()>& beforeNext = {}) {
        const std::string job = "kill-" + s.name + "-" + std::to_string(tally.tried);
        SCOPED_TRACE(job + (point.afterEvents > 0
                                ? " after event " + std::to_string(point.afterEvents)
                                : " after " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                                                 point.delay)
                                                                 .count()) +
                                      " us"));
        restore(before);
        const Files untouched = durableFiles(job);
        bool killed = false;
        if (point.afterEvents > 0) {
            StoreEvents events(storePath(""));
            SpawnedProgram program = startProgram(requestArgs(s, job));
            while (!program.ended() && events.poll(1) < point.afterEvents) {
            }
            killed = program.kill();
        } else {
            SpawnedProgram program = startProgram(requestArgs(s, job));
            std::this_thread::sleep_for(point.delay);
            killed = program.kill();
        }
        ++tally.tried;
        if (killed) {
            ++tally.killedRunning;
            const bool changed = durableFiles(job) != untouched || !temporaries().empty();
            if (changed && !exists(storePath("result-" + job + ".txt"))) ++tally.midOperation;
        }
        expectSoundStore(s, job);
        const bool landed = state() == s.stateAfter && state() != s.stateBefore;
        ++(landed ? tally.stateNew : tally.stateOld);

        if (beforeNext) beforeNext();
        Answer next = run(s.word, s.flags);
        EXPECT_EQ(next.process.exitCode, 0) << next.process.err;
        EXPECT_EQ(next.result, landed ? s.nextFromAfter : s.nextFromBefore);
    }

    // Kills at stepped delays across the whole run, at random delays around
    // the span in which an uninterrupted run writes its files, and right
    // after each file-system event of an uninterrupted run.
    Tally killRepeatedly(const Scenario& s, const Files& before, int stepped, int random) {
        Timing timing = runWhole(s, before, "whole-" + s.name + "-1");
        const Timing second = runWhole(s, before, "whole-" + s.name + "-2");
        timing.whole = std::max(timing.whole, second.whole);
        timing.firstWrite = std::min(timing.firstWrite, second.firstWrite);
        timing.lastWrite = std::max(timing.lastWrite, second.lastWrite);
        timing.events = std::max(timing.events, second.events);
        Tally tally;
        const auto span = timing.whole + timing.whole / 5;
        for (int k = 0; k < stepped && !HasFatalFailure(); ++k) {
            killOnce(s, before, KillPoint{span * k / stepped, 0}, tally);
        }

        using std::chrono::microseconds;
        const auto slack = std::chrono::duration_cast<microseconds>(timing.whole / 10) + microseconds(2000);
        const auto from =
            std::max(microseconds(0), std::chrono::duration_cast<microseconds>(timing.firstWrite) - slack);
        const auto to = std::chrono::duration_cast<microseconds>(timing.lastWrite) + slack;
        std::mt19937 generator(static_cast<unsigned>(s.name.size() * 7919));
        std::uniform_int_distribution<int64_t> at(from.count(), to.count());
        for (int k = 0; k < random && !HasFatalFailure(); ++k) {
            killOnce(s, before, KillPoint{microseconds(at(generator)), 0}, tally);
        }

        for (int k = 1; k <= timing.events && !HasFatalFailure(); ++k) killOnce(s, before, KillPoint{{}, k}, tally);
        report(s.name, timing.whole, tally);
        return tally;
    }

    void report(const std::string& name, Clock::duration whole, const Tally& t) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(whole).count();
        std::cout << "[ kills    ] " << name << ": " << t.tried << " kill points over a " << ms << " ms run, "
                  << t.killedRunning << " killed while running, " << t.midOperation
                  << " mid-operation (store changed, no answer yet); state old " << t.stateOld << ", new "
                  << t.stateNew << std::endl;
        RecordProperty(name + "_kill_points", t.tried);
        RecordProperty(name + "_killed_running", t.killedRunning);
        RecordProperty(name + "_mid_operation", t.midOperation);
    }

    Engine engine_;
};

TEST_F(CrashConsistency, Stage) {
    Published two = publish(2, "0.3.0", gameArchive("crash-2", 512 << 10), "notes");
    ASSERT_EQ(run("check")["status"], "available");
    const Files before = snapshot();
    const Files ready{{"status", "ready"},
                      {"version", "0.3.0"},
                      {"sequence", "2"},
                      {"notes", "notes"},
                      {"bytes", std::to_string(two.archive.size())}};
    Scenario s{"stage", "stage", {}, kAbsent, kAbsent, kAbsent, envelope(two), ready, ready, ready};
    Tally tally = killRepeatedly(s, before, 12, 8);

    // A download trickled over about half a second, killed part-way.
    Route slow;
    slow.body = two.archive;
    slow.rate = static_cast<int64_t>(two.archive.size()) * 2;
    Tally slowTally;
    Scenario slowStage = s;
    slowStage.name = "slow-stage";
    for (int k = 0; k < 6 && !HasFatalFailure(); ++k) {
        server().setRoute(two.urlPath, slow);
        killOnce(slowStage, before, KillPoint{std::chrono::milliseconds(60 + 80 * k), 0}, slowTally,
                 [&] { serveArchive(two); });
    }
    report("slow-stage", std::chrono::milliseconds(500), slowTally);
    EXPECT_GT(tally.killedRunning + slowTally.killedRunning, 0);
}

TEST_F(CrashConsistency, BootPromotingAStagedRelease) {
    SleepingProcess game;
    Published two = installedLarge(2, "0.3.0", game, true);
    Published three = stagedLarge(3, "0.4.0");
    const Files before = snapshot();
    const std::string pid = std::to_string(game.pid());
    Scenario s{"boot-promotion",
               "boot",
               {"-pid", pid},
               stateJson(&two, nullptr, false, 2),
               stateJson(&three, &two, true, 3),
               envelope(three),
               kAbsent,
               with(activeAnswer(three), "trial", "yes"),
               with(activeAnswer(three), "trial", "yes"),
               with(activeAnswer(two), "recovered", "yes")};
    killRepeatedly(s, before, 12, 10);
}

TEST_F(CrashConsistency, BootRecoveringAnUnacknowledgedTrial) {
    SleepingProcess game;
    Published two = installedLarge(2, "0.3.0", game, true);
    Published three = installedLarge(3, "0.4.0", game, false);
    const Files before = snapshot();
    Scenario s{"boot-recovery",
               "boot",
               {"-pid", std::to_string(game.pid())},
               stateJson(&three, &two, true, 3),
               stateJson(&two, nullptr, false, 3),
               kAbsent,
               kAbsent,
               with(activeAnswer(two), "recovered", "yes"),
               with(activeAnswer(two), "recovered", "yes"),
               activeAnswer(two)};
    killRepeatedly(s, before, 8, 6);
}

TEST_F(CrashConsistency, Ack) {
    SleepingProcess game;
    Published two = installedLarge(2, "0.3.0", game, false);
    const Files before = snapshot();
    const Files healthy{{"status", "healthy"}};
    Scenario s{"ack",
               "ack",
               {"-sequence", "2"},
               stateJson(&two, nullptr, true, 2),
               stateJson(&two, nullptr, false, 2),
               kAbsent,
               kAbsent,
               healthy,
               healthy,
               healthy};
    killRepeatedly(s, before, 8, 6);
}

TEST_F(CrashConsistency, Rollback) {
    SleepingProcess game;
    Published two = installedLarge(2, "0.3.0", game, true);
    Published three = installedLarge(3, "0.4.0", game, true);
    Published four = stagedLarge(4, "0.5.0");
    const Files before = snapshot();
    Scenario s{"rollback",
               "rollback",
               {"-pid", std::to_string(game.pid())},
               stateJson(&three, &two, false, 3),
               stateJson(&two, nullptr, false, 3),
               envelope(four),
               kAbsent,
               {{"status", "restored"}, {"version", "0.3.0"}},
               {{"status", "restored"}, {"version", "0.3.0"}},
               {{"status", "restored"}, {"version", "0.2.0"}}};
    killRepeatedly(s, before, 8, 6);
}

}  // namespace
}  // namespace lumora::test
