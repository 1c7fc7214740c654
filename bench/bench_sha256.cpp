// Throughput of SHA-256 over a large file: libcrypto driven directly (the
// ceiling) against our Sha256 wrapper at the buffer sizes the content
// check may use. Run on demand:
//
//   bench_sha256 [file] [runs]
//   bench_sha256 --bare <file>
//
// The second form runs the bare libcrypto loop once over the file and prints
// its digest: a whole process that does nothing but hash, the reference that
// bench/run.sh times side by side with `boot`.
//
// Without a file, a 1 GiB file of pseudo-random bytes is created in the
// temporary directory and removed afterwards. Each method is timed `runs`
// times (default 3) after one warm-up read, and the median is reported, by
// wall-clock time and by the process's CPU time (user and system; the
// honest figure on a busy machine).
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "trust/sha256.h"

namespace {

using lumora::Outcome;
using lumora::Sha256Digest;
using lumora::platform::File;

constexpr size_t kMiB = size_t{1} << 20;
constexpr uint64_t kDefaultSize = uint64_t{1} << 30;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_sha256: %s\n", message.c_str());
    std::exit(1);
}

void createFile(const std::string& path, uint64_t size) {
    Outcome<File> file = File::createNew(path, 0600, false);
    if (!file.ok()) die(file.error.message());
    std::vector<uint64_t> block(kMiB / sizeof(uint64_t));
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (uint64_t written = 0; written < size; written += kMiB) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(kMiB, size - written));
        if (lumora::Error error = file.value.writeAll(block.data(), take)) die(error.message());
    }
    if (lumora::Error error = file.value.close()) die(error.message());
}

// Reads the whole file in blocks of `bufferSize`, handing each to `consume`.
// Returns the number of bytes read.
uint64_t readAll(const std::string& path, size_t bufferSize, const std::function<void(const char*, size_t)>& consume) {
    Outcome<File> file = File::openRead(path);
    if (!file.ok()) die(file.error.message());
    std::vector<char> buffer(bufferSize);
    uint64_t total = 0;
    for (;;) {
        Outcome<size_t> n = file.value.read(buffer.data(), buffer.size());
        if (!n.ok()) die(n.error.message());
        if (n.value == 0) break;
        consume(buffer.data(), n.value);
        total += n.value;
    }
    return total;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t bytes = 0;
    Sha256Digest digest{};
};

// (a) libcrypto's SHA-256 with nothing in between.
Run bareLibcrypto(const std::string& path, size_t bufferSize) {
    Run run;
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (md == nullptr || context == nullptr || EVP_DigestInit_ex(context, md, nullptr) != 1) die("libcrypto setup failed");
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    run.bytes = readAll(path, bufferSize, [&](const char* data, size_t size) { EVP_DigestUpdate(context, data, size); });
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, run.digest.data(), &length);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    return run;
}

// (b) our wrapper, fed the same way.
Run wrapper(const std::string& path, size_t bufferSize) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    lumora::Sha256 hash;
    run.bytes = readAll(path, bufferSize, [&](const char* data, size_t size) { hash.update(data, size); });
    run.digest = hash.finish();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (hash.error()) die(hash.error().message());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") {
        if (argc != 3) die("usage: bench_sha256 --bare <file>");
        const Run run = bareLibcrypto(argv[2], kMiB);
        std::printf("%s  %s\n", lumora::hexDigest(run.digest).c_str(), argv[2]);
        return 0;
    }
    std::string path;
    bool created = false;
    if (argc > 1) {
        path = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumora-bench-sha256.bin";
        std::fprintf(stderr, "creating %s (1 GiB)\n", path.c_str());
        createFile(path, kDefaultSize);
        created = true;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // Warm the page cache so that every method reads from memory.
    readAll(path, kMiB, [](const char*, size_t) {});

    struct Method {
        const char* name;
        std::function<Run()> run;
    };
    const std::vector<Method> methods = {
        {"libcrypto EVP, 1 MiB reads", [&] { return bareLibcrypto(path, kMiB); }},
        {"Sha256, 1 MiB reads", [&] { return wrapper(path, kMiB); }},
        {"Sha256, 128 KiB reads", [&] { return wrapper(path, 128 * 1024); }},
    };

    std::printf("%-28s %11s %11s  %s\n", "method", "MiB/s wall", "MiB/s cpu", "digest");
    std::string reference;
    for (const Method& method : methods) {
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i) results.push_back(method.run());
        const double mib = static_cast<double>(results.front().bytes) / static_cast<double>(kMiB);
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Run& r : results) {
            wall.push_back(r.seconds);
            cpu.push_back(r.cpuSeconds);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        const std::string digest = lumora::hexDigest(results.front().digest);
        if (reference.empty()) reference = digest;
        std::printf("%-28s %11.1f %11.1f  %s%s\n", method.name, mib / wall[wall.size() / 2],
                    mib / cpu[cpu.size() / 2], digest.c_str(), digest == reference ? "" : "  DIGEST DIFFERS");
    }

    if (created) std::remove(path.c_str());
    return 0;
}
