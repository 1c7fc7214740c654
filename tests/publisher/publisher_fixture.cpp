#include "publisher_fixture.h"

#include <sys/stat.h>

#include "support/game_archive.h"

namespace lumora::test {

ProcessResult runUpdater(const std::vector<std::string>& args) { return runProgram(LUMORA_SHIPPED_BINARY, args); }

std::string writeArchive(const std::string& path, const std::vector<std::string>& names) {
    ArchiveEntries entries;
    for (const std::string& name : names) entries.emplace_back(name, "-- " + name + "\n");
    const std::string bytes = zipArchive(entries);
    writeFile(path, bytes);
    ProcessResult digest = runProgram("/usr/bin/sha256sum", {path});
    EXPECT_EQ(digest.exitCode, 0) << digest.err;
    return std::to_string(bytes.size()) + " " + digest.out.substr(0, 64);
}

unsigned permissions(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<unsigned>(info.st_mode) & 07777u;
}

void PublisherTest::SetUp() {
    // The modes asked for at creation are what the files get under the
    // usual mask; a stricter mask of the test runner would hide them.
    oldMask_ = ::umask(022);
    privateKey = dir / "publisher.key";
    publicKey = dir / "publisher.pub";
    game = dir / "game.love";
    notes = dir / "notes.txt";
    out = dir / "release.json";

    ProcessResult made = runUpdater({"keygen", "-key", privateKey, "-public", publicKey});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    gameFacts = writeArchive(game, {"main.lua", "conf.lua", "native_updates.lua"});
    writeFile(notes, "First release\n");
    flags = {{"key", privateKey},
             {"public", publicKey},
             {"game", game},
             {"out", out},
             {"url", "https://cdn.example.com/lumora/1.4.0.love"},
             {"version", "1.4.0"},
             {"sequence", "14"},
             {"source", "3f2a9c1"},
             {"notes", notes}};
}

void PublisherTest::TearDown() { ::umask(static_cast<mode_t>(oldMask_)); }

std::vector<std::string> PublisherTest::signArgs() const {
    std::vector<std::string> args{"sign"};
    for (const auto& [name, value] : flags) {
        args.push_back("-" + name);
        args.push_back(value);
    }
    return args;
}

}  // namespace lumora::test
