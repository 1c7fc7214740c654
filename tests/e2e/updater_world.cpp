/*
 * Shared groundwork for the end-to-end tests: one loopback HTTPS server for the whole suite, plus
 * a fresh save root and publisher key for each test. Releases are made by running the program's
 * own sign command with the test key; publish then serves the feed and the archive from the
 * server. run and startProgram launch the built program with SSL_CERT_FILE set to the server's CA,
 * so it trusts the loopback certificate, and run reads back the result-<job>.txt file. snapshot,
 * temporaries and requestsFor inspect the store and the server's request log afterwards.
 */
#include "updater_world.h"

#include <sys/stat.h>

#include <functional>

#include "support/sha256_hex.h"

namespace lumora::test {

// Static, so every test in the suite shares one server; serverDir_ holds the files it was given.
std::unique_ptr<HttpsServer> UpdaterWorld::server_;
std::unique_ptr<TempDir> UpdaterWorld::serverDir_;

namespace {

// RFC 8032 section 7.1, test 1: the seed followed by its public key, the
// well-known key the test build trusts.
constexpr const char* kTestPrivateKey =
    "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2DXWpgBgrEKt9VL/tPJZAc6DuFy89qmIyWvAhpo9wdRGg==\n";

}  // namespace

void UpdaterWorld::SetUpTestSuite() {
    // A server that already exists is kept, so only the first call creates one.
    if (server_) return;
    serverDir_ = std::make_unique<TempDir>();
    HttpsServerOptions options;
    options.port = LUMORA_TEST_PORT;
    options.dir = serverDir_->path();
    server_ = std::make_unique<HttpsServer>(options);
}

void UpdaterWorld::TearDownTestSuite() {
    server_.reset();
    serverDir_.reset();
}

void UpdaterWorld::SetUp() {
    // Reset at the start of each test; counts such as two feed requests over two runs rely on
    // earlier tests' requests not being counted.
    server_->reset();
    root_ = dir_ / "save";
    keyFile_ = dir_ / "publisher.key";
    writeFile(keyFile_, kTestPrivateKey);
}

void UpdaterWorld::prepareStore() const {
    // mkdir errors are ignored, so an existing directory is fine; every level is made 0700.
    mkdir(root_.c_str(), 0700);
    mkdir(storePath("").c_str(), 0700);
    mkdir(storePath("content").c_str(), 0700);
}

Answer UpdaterWorld::run(const std::string& word, const std::vector<std::string>& flags) {
    // Jobs are numbered job-1, job-2 and so on within a test, so each run reads its own result
    // file and not one from an earlier run.
    const std::string job = "job-" + std::to_string(++jobCounter_);
    std::vector<std::string> args{word, "-root", root_, "-job", job};
    args.insert(args.end(), flags.begin(), flags.end());
    Answer answer;
    answer.job = job;
    answer.process = runProgram(LUMORA_TEST_BINARY, args, {"SSL_CERT_FILE=" + server_->caFile()});
    const std::string resultPath = storePath("result-" + job + ".txt");
    // With no result file, hasResult stays false and result stays empty, as when the program exits
    // before writing one.
    if (exists(resultPath)) {
        answer.result = decodeResult(readFile(resultPath));
        answer.hasResult = true;
    }
    return answer;
}

SpawnedProgram UpdaterWorld::startProgram(const std::vector<std::string>& args, const Output& err) {
    return SpawnedProgram(LUMORA_TEST_BINARY, args, {"SSL_CERT_FILE=" + server_->caFile()}, Output::discarded(), err);
}

Published UpdaterWorld::signRelease(int64_t sequence, const std::string& version, const std::string& archive,
                                    const std::string& notes) {
    // The counter keeps URL paths and work files distinct even for the same sequence; for example,
    // the third release signed at sequence 2 is served at /content/release-2-3.love.
    const int n = ++releaseCounter_;
    Published release;
    release.sequence = sequence;
    release.version = version;
    release.archive = archive;
    release.sha256 = sha256Hex(archive);
    release.urlPath = "/content/release-" + std::to_string(sequence) + "-" + std::to_string(n) + ".love";

    const std::string game = dir_ / ("game-" + std::to_string(n) + ".love");
    const std::string notesFile = dir_ / ("notes-" + std::to_string(n) + ".txt");
    const std::string out = dir_ / ("release-" + std::to_string(n) + ".json");
    writeFile(game, archive);
    writeFile(notesFile, notes);
    ProcessResult signed_ = runProgram(LUMORA_TEST_BINARY,
                                       {"sign", "-key", keyFile_, "-game", game, "-out", out, "-url",
                                        server_->url(release.urlPath), "-version", version, "-sequence",
                                        std::to_string(sequence), "-notes", notesFile, "-source", "e2e"});
    // A failed sign is recorded as a test failure, but the release is still returned, with an
    // empty feed, so the test runs to its end.
    if (signed_.exitCode != 0) {
        ADD_FAILURE() << "sign failed: " << signed_.err;
        return release;
    }
    release.feed = readFile(out);
    return release;
}

Published UpdaterWorld::publish(int64_t sequence, const std::string& version, const std::string& archive,
                                const std::string& notes) {
    Published release = signRelease(sequence, version, archive, notes);
    serveFeed(release);
    serveArchive(release);
    return release;
}

void UpdaterWorld::serveFeed(const Published& release) {
    Route route;
    route.body = release.feed;
    server_->setRoute(kFeedPath, route);
}

void UpdaterWorld::serveArchive(const Published& release) {
    Route route;
    route.body = release.archive;
    server_->setRoute(release.urlPath, route);
}

std::map<std::string, std::string> UpdaterWorld::snapshot() const {
    std::map<std::string, std::string> files;
    // lstat is used so symbolic links are recorded and not followed; directories appear as "<dir>"
    // under their name with a trailing slash, and a missing store gives an empty map.
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                            const std::string& name) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            files[name + "/"] = "<dir>";
            for (const auto& child : listDir(path)) walk(path + "/" + child, name + "/" + child);
        } else {
            files[name] = readFile(path);
        }
    };
    walk(root_ + "/.lumora-updates-v1", ".lumora-updates-v1");
    return files;
}

std::map<std::string, std::string> UpdaterWorld::withoutResultFiles(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();) {
        // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is used as
        // the base.
        const std::string base = it->first.substr(it->first.rfind('/') + 1);
        it = base.rfind("result-", 0) == 0 ? files.erase(it) : std::next(it);
    }
    return files;
}

std::vector<std::string> UpdaterWorld::temporaries() const {
    std::vector<std::string> found;
    for (const auto& [name, content] : snapshot()) {
        std::string base = name.substr(name.rfind('/') + 1);
        // Names starting with .write- or .download- count as temporaries anywhere in the store, at
        // any depth.
        if (base.rfind(".write-", 0) == 0 || base.rfind(".download-", 0) == 0) found.push_back(name);
    }
    return found;
}

size_t UpdaterWorld::requestsFor(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : server_->requests()) {
        if (request.path == path) ++count;
    }
    return count;
}

}  // namespace lumora::test
