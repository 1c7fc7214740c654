// Throughput of Engine::checkContent on a large archive, side by side with
// the bare libcrypto SHA-256 loop over the same file (the ceiling: read in
// 1 MiB blocks, hash, nothing else). Run on demand:
//
//   bench_content <archive.love> [runs]
//
// The archive must be a valid game archive. It is hard-linked into a fresh
// update store next to it under its digest, so checkContent finds it where
// a staged release lives; the store is removed afterwards. The two methods
// alternate, `runs` times each (default 5) after one warm-up read, and the
// medians are reported by wall-clock time and by the process's CPU time
// (user + system, the honest figure on a busy machine).
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "store/engine.h"
#include "store/store_layout.h"
#include "trust/sha256.h"

namespace {

using lumora::Outcome;
using lumora::platform::File;

constexpr size_t kMiB = size_t{1} << 20;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_content: %s\n", message.c_str());
    std::exit(1);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

template <typename Body>
Sample timed(const Body& body) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuSeconds() - cpuStart};
}

// The reference: libcrypto's SHA-256 over 1 MiB reads, nothing in between.
std::string bareDigest(const std::string& path) {
    Outcome<File> file = File::openRead(path);
    if (!file.ok()) die(file.error.message());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) die("libcrypto setup failed");
    std::vector<char> buffer(kMiB);
    for (;;) {
        Outcome<size_t> n = file.value.read(buffer.data(), buffer.size());
        if (!n.ok()) die(n.error.message());
        if (n.value == 0) break;
        EVP_DigestUpdate(context, buffer.data(), n.value);
    }
    lumora::Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return lumora::hexDigest(digest);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) die("usage: bench_content <archive.love> [runs]");
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char* resolved = realpath(argv[1], nullptr);
    if (resolved == nullptr) die(std::string("cannot resolve ") + argv[1]);
    const std::string archive = resolved;
    std::free(resolved);

    Outcome<File> opened = File::openRead(archive);
    if (!opened.ok()) die(opened.error.message());
    Outcome<int64_t> size = opened.value.size();
    if (!size.ok()) die(size.error.message());
    opened.value.close();

    // Also warms the page cache.
    const std::string digest = bareDigest(archive);

    const std::string parent = archive.substr(0, archive.find_last_of('/'));
    Outcome<std::string> root = lumora::platform::createUniqueDirectory(parent, ".bench-content-", 0700);
    if (!root.ok()) die(root.error.message());
    const std::string store = lumora::platform::joinPath(root.value, lumora::layout::kStore);
    const std::string contentDirectory = lumora::platform::joinPath(store, lumora::layout::kContent);
    if (lumora::Error error = lumora::platform::makeDirectories(contentDirectory, 0700)) die(error.message());

    lumora::Engine engine;
    engine.root = root.value;
    lumora::Release release;
    release.SHA256 = digest;
    release.Bytes = size.value;
    const std::string placed = engine.content(release);
    if (link(archive.c_str(), placed.c_str()) != 0) die("cannot link the archive into " + contentDirectory);

    std::vector<double> bareWall, bareCpu, checkWall, checkCpu;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {
        std::string again;
        const Sample bare = timed([&] { again = bareDigest(placed); });
        lumora::Error error;
        const Sample check = timed([&] { error = engine.checkContent(release); });
        if (again != digest) die("digest changed between runs");
        if (error) {
            std::fprintf(stderr, "bench_content: checkContent failed: %s\n", error.message().c_str());
            failed = true;
        }
        bareWall.push_back(bare.wall);
        bareCpu.push_back(bare.cpu);
        checkWall.push_back(check.wall);
        checkCpu.push_back(check.cpu);
    }

    lumora::platform::removeFile(placed);
    rmdir(contentDirectory.c_str());
    rmdir(store.c_str());
    rmdir(root.value.c_str());
    if (failed) return 1;

    const double mib = static_cast<double>(size.value) / static_cast<double>(kMiB);
    std::printf("checkContent over %.0f MiB, median of %d runs each, alternating\n", mib, runs);
    std::printf("%-26s %10s %10s %11s %11s\n", "method", "wall ms", "cpu ms", "MiB/s wall", "MiB/s cpu");
    auto row = [&](const char* name, const std::vector<double>& wall, const std::vector<double>& cpu) {
        std::printf("%-26s %10.1f %10.1f %11.1f %11.1f\n", name, median(wall) * 1e3, median(cpu) * 1e3,
                    mib / median(wall), mib / median(cpu));
    };
    row("bare SHA-256 loop", bareWall, bareCpu);
    row("Engine::checkContent", checkWall, checkCpu);
    std::printf("ratio checkContent/bare: wall %.3f, cpu %.3f\n", median(checkWall) / median(bareWall),
                median(checkCpu) / median(bareCpu));
    return 0;
}
