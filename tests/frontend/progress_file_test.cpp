#include "frontend/progress_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace lumora {
namespace {

constexpr int64_t kMs = 1'000'000;

// Drives the reporter with a scripted clock and records which calls wrote.
struct Harness {
    test::TempDir dir;
    int64_t now = 0;
    ProgressFile progress{dir / "progress-job.txt", [this] { return now; }};

    // Calls the reporter at `atMs` and tells whether the file changed.
    bool call(int64_t atMs, int64_t bytes, int64_t total) {
        now = atMs * kMs;
        std::string before = test::exists(dir / "progress-job.txt") ? test::readFile(dir / "progress-job.txt") : "";
        progress(bytes, total);
        std::string after = test::exists(dir / "progress-job.txt") ? test::readFile(dir / "progress-job.txt") : "";
        return before != after;
    }
};

TEST(ProgressFile, ThrottlesToOneWriteEvery250msButAlwaysWritesTheEnd) {
    Harness h;
    struct Step {
        int64_t atMs, bytes, total;
        bool writes;
    };
    const Step steps[] = {
        {1000, 10, 100, true},   // first call always writes
        {1100, 20, 100, false},  // within 250 ms
        {1250, 30, 100, false},  // exactly 250 ms later: still skipped
        {1251, 40, 100, true},   // strictly more than 250 ms
        {1252, 100, 100, true},  // the end always writes
        {1253, 101, 100, false}, // past the end, within the gap
    };
    for (const Step& s : steps) {
        EXPECT_EQ(h.call(s.atMs, s.bytes, s.total), s.writes) << "at " << s.atMs << " ms";
    }
    auto last = test::decodeResult(test::readFile(h.dir / "progress-job.txt"));
    EXPECT_EQ(last, (std::map<std::string, std::string>{{"bytes", "100"}, {"total", "100"}}));
    EXPECT_EQ(test::listDir(h.dir.path()), std::vector<std::string>{"progress-job.txt"});
}

TEST(ProgressFile, AFailedWriteIsSilentAndStillCountsAsTheLastWrite) {
    test::TempDir dir;
    const std::string target = dir / "later/progress-job.txt";
    int64_t now = 0;
    ProgressFile progress(target, [&] { return now; });
    progress(1, 10);  // the directory is missing: the write fails silently
    ASSERT_EQ(mkdir((dir / "later").c_str(), 0700), 0);
    now = 100 * kMs;
    progress(2, 10);  // within 250 ms of the failed write: skipped
    EXPECT_FALSE(test::exists(target));
    now = 251 * kMs;
    progress(3, 10);
    EXPECT_EQ(test::decodeResult(test::readFile(target)).at("bytes"), "3");
}

}  // namespace
}  // namespace lumora
