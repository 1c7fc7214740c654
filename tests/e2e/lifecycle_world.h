// Steps of the update lifecycle as the game drives them, and views of the
// store for tests that prove what changed and what did not.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "updater_world.h"
#include "support/game_archive.h"

namespace lumora::test {

// Overwrites one byte in the middle of a file.
inline void alterOneByte(const std::string& path) {
    std::string bytes = readFile(path);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    writeFile(path, bytes);
}

class LifecycleWorld : public UpdaterWorld {
protected:
    // Publishes a release (its archive padded by `padding` bytes) and stages
    // it; the ready file then holds it.
    Published staged(int64_t sequence, const std::string& version, size_t padding = 0,
                     const std::string& notes = "Release notes") {
        Published release =
            publish(sequence, version, gameArchive("release-" + std::to_string(sequence), padding), notes);
        Answer answer = run("stage");
        EXPECT_EQ(answer["status"], "ready") << answer["message"];
        return release;
    }

    // Publishes, stages and promotes a release with a boot of `game`; with
    // `acknowledge` the game then confirms it, ending the trial.
    Published installed(int64_t sequence, const std::string& version, const SleepingProcess& game,
                        bool acknowledge, size_t padding = 0, const std::string& notes = "Release notes") {
        Published release = staged(sequence, version, padding, notes);
        Answer promoted = boot(game.pid());
        EXPECT_EQ(promoted["sequence"], std::to_string(sequence)) << promoted["message"];
        EXPECT_EQ(promoted["trial"], "yes");
        if (acknowledge) {
            EXPECT_EQ(run("ack", {"-sequence", std::to_string(sequence)})["status"], "healthy");
        }
        return release;
    }

    // Every file of the store except the result and progress files that
    // each request adds.
    std::map<std::string, std::string> storeFiles() const {
        std::map<std::string, std::string> files = snapshot();
        for (auto it = files.begin(); it != files.end();) {
            const std::string base = it->first.substr(it->first.rfind('/') + 1);
            const bool answerFile = base.rfind("result-", 0) == 0 || base.rfind("progress-", 0) == 0;
            it = answerFile ? files.erase(it) : std::next(it);
        }
        return files;
    }

    // The bytes of a store file, or "<absent>".
    std::string storeFile(const std::string& name) const {
        return exists(storePath(name)) ? readFile(storePath(name)) : "<absent>";
    }
    std::string state() const { return storeFile("state.json"); }
    std::string ready() const { return storeFile("ready.json"); }

    // The file's identity: a file replaced by an atomic write gets a new one.
    ino_t inode(const std::string& name) const {
        struct stat st {};
        return lstat(storePath(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    std::string markerName(int64_t pid) const { return "sessions/" + std::to_string(pid); }

    // The stored form of a published release: its envelope, compact.
    static std::string envelope(const Published& release) {
        return R"({"payload":")" + member(release.feed, "payload") + R"(","signature":")" +
               member(release.feed, "signature") + R"("})";
    }

    // The state file as the program writes it.
    static std::string stateJson(const Published* active, const Published* previous, bool trial, int64_t highest) {
        std::string json = "{";
        if (active) json += R"("active":)" + envelope(*active) + ",";
        if (previous) json += R"("previous":)" + envelope(*previous) + ",";
        return json + R"("trial":)" + (trial ? "true" : "false") + R"(,"highest":)" + std::to_string(highest) + "}";
    }

private:
    // The text of a string member of the signed release file (its values are
    // base64, so they hold no escapes).
    static std::string member(const std::string& json, const std::string& key) {
        size_t at = json.find("\"" + key + "\"");
        if (at == std::string::npos) return "<missing " + key + ">";
        size_t open = json.find('"', json.find(':', at) + 1);
        size_t close = json.find('"', open + 1);
        return json.substr(open + 1, close - open - 1);
    }
};

}  // namespace lumora::test
