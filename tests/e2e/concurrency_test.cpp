// Many updater processes at once on one store while game windows open and
// close: the busy lock lets one through at a time, every refused request
// still gets its own answer, and the store is sound afterwards.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <set>

#include "lifecycle_world.h"
#include "support/sha256_hex.h"

namespace lumora::test {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kBusy = "another updater operation is running";

struct Request {
    std::string word;
    std::vector<std::string> flags;
    std::string job;
    int64_t pid = 0;  // the game process named by -pid, if any
    std::unique_ptr<SpawnedProgram> program;
    int exitCode = -1;
};

// The answers an operation may give in a store where any other operation
// may have run before it (besides the busy lock's refusal).
bool sound(const Request& request, const Files& result, const std::set<int64_t>& endedGames) {
    const auto at = [&](const char* key) {
        auto it = result.find(key);
        return it == result.end() ? std::string() : it->second;
    };
    const std::string status = at("status");
    const std::string message = at("message");
    if (status == "error" && result.size() != 2) return false;
    if (request.word == "check") return status == "available" || status == "current";
    if (request.word == "stage") return status == "ready" || status == "current";
    if (request.word == "boot") {
        if (status == "error") return message == "invalid game process" && endedGames.count(request.pid) != 0;
        return (status == "baseline" || status == "active") && message.empty();
    }
    if (request.word == "ack") {
        return status == "healthy" ||
               (status == "error" && message == "healthy acknowledgement is for a different game version");
    }
    if (request.word == "rollback") {
        return status == "restored" || (status == "error" && (message == "already using the bundled game" ||
                                                              message == "close the other Lumora window before restoring"));
    }
    return false;
}

class Concurrency : public LifecycleWorld {};

TEST_F(Concurrency, FiftyUpdatersAtOnceAreServedOneAtATimeAndLoseNothing) {
    constexpr int kProcesses = 50;
    // Release 2 runs, acknowledged; release 3 waits in the ready file; the
    // feed offers release 4 with an archive large enough for the download
    // to overlap with other requests.
    std::vector<std::unique_ptr<SleepingProcess>> games;
    games.push_back(std::make_unique<SleepingProcess>());
    games.push_back(std::make_unique<SleepingProcess>());
    Published two = installed(2, "0.3.0", *games[0], true);
    Published three = staged(3, "0.4.0");
    Published four = publish(4, "0.5.0", gameArchive("release-4", 200000));
    writeFile(root() + "/savegame_slot1.dat", "slot one");
    const std::string streams = dir() / "streams";
    mkdir(streams.c_str(), 0700);

    std::set<int64_t> endedGames;
    std::vector<Request> requests(kProcesses);
    for (int i = 0; i < kProcesses; ++i) {
        // Game windows come and go while the requests start.
        if (i % 10 == 5) games.push_back(std::make_unique<SleepingProcess>());
        if (i % 10 == 9 && games.size() > 1) {
            endedGames.insert(games.front()->pid());
            games.front()->stop();
            games.erase(games.begin());
        }
        Request& r = requests[static_cast<size_t>(i)];
        r.job = "crowd-" + std::to_string(i);
        r.pid = games[static_cast<size_t>(i) % games.size()]->pid();
        switch (i % 5) {
            case 0: r.word = "boot"; r.flags = {"-pid", std::to_string(r.pid)}; break;
            case 1: r.word = "check"; break;
            case 2: r.word = "stage"; break;
            case 3: r.word = "ack"; r.flags = {"-sequence", std::to_string(2 + i % 3)}; break;
            default: r.word = "rollback"; r.flags = {"-pid", std::to_string(r.pid)}; break;
        }
        std::vector<std::string> args{r.word, "-root", root(), "-job", r.job};
        args.insert(args.end(), r.flags.begin(), r.flags.end());
        r.program =
            std::make_unique<SpawnedProgram>(startProgram(args, Output::file(streams + "/" + r.job + ".err")));
    }
    for (Request& r : requests) r.exitCode = r.program->wait();

    int ran = 0;
    int refused = 0;
    std::map<std::string, int> ranByWord;
    for (const Request& r : requests) {
        SCOPED_TRACE(r.job + " " + r.word);
        const std::string resultPath = storePath("result-" + r.job + ".txt");
        ASSERT_TRUE(exists(resultPath)) << readFile(streams + "/" + r.job + ".err");
        const Files result = decodeResult(readFile(resultPath));
        const std::string err = readFile(streams + "/" + r.job + ".err");
        const auto message = result.find("message");
        if (result.count("status") && result.at("status") == "error") {
            ASSERT_NE(message, result.end());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(err, message->second + "\n");
        } else {
            EXPECT_EQ(r.exitCode, 0) << err;
            EXPECT_EQ(err, "");
        }
        if (message != result.end() && message->second == kBusy) {
            EXPECT_EQ(result, (Files{{"status", "error"}, {"message", kBusy}}));
            ++refused;
            continue;
        }
        ++ran;
        ++ranByWord[r.word];
        EXPECT_TRUE(sound(r, result, endedGames)) << [&] {
            std::string text;
            for (const auto& [key, value] : result) text += key + "=" + value + " ";
            return text;
        }();
    }
    std::cout << "[ concurrency ] " << kProcesses << " updater processes at once: " << ran << " ran, " << refused
              << " refused with \"" << kBusy << "\" (";
    for (const auto& [word, count] : ranByWord) std::cout << word << " " << count << " ";
    std::cout << "ran)\n";
    RecordProperty("processes", kProcesses);
    RecordProperty("ran", ran);
    RecordProperty("refused", refused);
    EXPECT_EQ(ran + refused, kProcesses);
    EXPECT_GE(ran, 1);
    // Fifty requests started within milliseconds of each other, each taking
    // far longer than that: without a working lock none would be refused.
    EXPECT_GE(refused, 1);

    // Nothing half-written or left over, no content file that is not what its name says.
    EXPECT_TRUE(temporaries().empty());
    for (const std::string& name : listDir(storePath("content"))) {
        ASSERT_EQ(name.size(), 64u + 5u) << name;
        EXPECT_EQ(sha256Hex(readFile(storePath("content/" + name))) + ".love", name);
    }

    // The store serves the next game start soundly: with every window closed
    // the boot may promote or recover, and must not stumble over anything.
    games.clear();
    SleepingProcess next;
    Answer booted = boot(next.pid());
    EXPECT_EQ(booted.process.exitCode, 0) << booted.process.err;
    EXPECT_TRUE(booted["status"] == "baseline" || booted["status"] == "active") << booted["status"];
    EXPECT_FALSE(booted.has("message")) << booted["message"];
    EXPECT_FALSE(booted.has("other_session"));
    if (booted["status"] == "active") {
        const std::string archive = root() + "/" + booted["path"];
        EXPECT_EQ(sha256Hex(readFile(archive)) + ".love", archive.substr(archive.rfind('/') + 1));
    }
    Answer checked = run("check");
    EXPECT_EQ(checked.process.exitCode, 0) << checked["message"];
    EXPECT_TRUE(checked["status"] == "available" || checked["status"] == "current") << checked["status"];
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace lumora::test
