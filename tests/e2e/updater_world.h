// The world of an end-to-end test: a save directory, the test build of the
// program as the game starts it, a publisher with the test key who signs
// releases with the program's own `sign`, and the loopback HTTPS server on
// the test build's fixed feed port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/https_server.h"
#include "support/spawned_program.h"
#include "support/test_support.h"

namespace lumora::test {

// The feed path of the test build.
inline constexpr const char* kFeedPath = "/updates/stable.json";

struct Answer {
    std::string job;  // the request's job token
    ProcessResult process;
    std::map<std::string, std::string> result;  // the decoded result file; empty when none was written
    bool hasResult = false;

    std::string operator[](const std::string& key) const {
        auto it = result.find(key);
        return it == result.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return result.count(key) != 0; }
};

struct Published {
    int64_t sequence = 0;
    std::string version;
    std::string archive;    // the archive bytes
    std::string sha256;     // its digest in hex
    std::string urlPath;    // where the server serves it
    std::string feed;       // the signed release file, as served
};

class UpdaterWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static HttpsServer& server() { return *server_; }

    // Runs the test program with the operation word and flags; -root and a
    // fresh -job are added. The result file, if written, is decoded.
    Answer run(const std::string& word, const std::vector<std::string>& flags = {});
    Answer boot(int64_t pid) { return run("boot", {"-pid", std::to_string(pid)}); }
    // Starts the test program with these arguments, as the game starts it,
    // without waiting for it; its standard error goes to `err`.
    static SpawnedProgram startProgram(const std::vector<std::string>& args, const Output& err = Output::discarded());

    // Signs a release for `archive` with the program's own `sign` and serves
    // both; the feed then offers it.
    Published publish(int64_t sequence, const std::string& version, const std::string& archive,
                      const std::string& notes = "Release notes");
    // Signs without serving anything.
    Published signRelease(int64_t sequence, const std::string& version, const std::string& archive,
                          const std::string& notes = "Release notes");
    void serveFeed(const Published& release);
    void serveArchive(const Published& release);

    std::string storePath(const std::string& name) const { return root_ + "/.lumora-updates-v1/" + name; }
    std::string contentPath(const Published& release) const {
        return storePath("content/" + release.sha256 + ".love");
    }
    const std::string& root() const { return root_; }
    const TempDir& dir() const { return dir_; }
    // The save directory, the store and its content directory, as the
    // program's init makes them (so that they can be watched from the start).
    void prepareStore() const;

    // Every file below the store with its bytes (directories as "<dir>").
    std::map<std::string, std::string> snapshot() const;
    // `files` of a snapshot without the result files each request adds.
    static std::map<std::string, std::string> withoutResultFiles(std::map<std::string, std::string> files);
    // Names of leftover temporary files anywhere in the store.
    std::vector<std::string> temporaries() const;
    // How many requests the server got for a path.
    size_t requestsFor(const std::string& path) const;

private:
    static std::unique_ptr<HttpsServer> server_;
    static std::unique_ptr<TempDir> serverDir_;

    TempDir dir_;
    std::string root_;
    std::string keyFile_;
    int jobCounter_ = 0;
    int releaseCounter_ = 0;
};

}  // namespace lumora::test
