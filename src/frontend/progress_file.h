// The progress reporter of a staging download: writes "bytes" and "total"
// to the request's progress file at most about four times a second, and
// always when the count reaches the total. Write failures are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumora {

class ProgressFile {
public:
    // `now` reads a monotonic clock in nanoseconds.
    explicit ProgressFile(std::string path, std::function<int64_t()> now = monotonicNanoseconds);

    void operator()(int64_t bytes, int64_t total);

    static int64_t monotonicNanoseconds();

private:
    static constexpr int64_t kMinimumGap = 250'000'000;  // nanoseconds

    std::string path_;
    std::function<int64_t()> now_;
    std::optional<int64_t> lastWrite_;
};

}  // namespace lumora
