/*
 * Turns each download progress call into a rewrite of one progress file, holding the bytes and
 * total in the protocol line format and throttled by the injected clock.
 */
#include "frontend/progress_file.h"

#include <chrono>
#include <utility>

#include "frontend/protocol.h"
#include "store/durable_files.h"

namespace lumora {

ProgressFile::ProgressFile(std::string path, std::function<int64_t()> now)
    : path_(std::move(path)), now_(std::move(now)) {}

int64_t ProgressFile::monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProgressFile::operator()(int64_t bytes, int64_t total) {
    const int64_t now = now_();
    // The gap test is inclusive: 250,000,000 ns after the last write a call is skipped, and one
    // nanosecond later it writes. The first call always writes because lastWrite_ starts empty.
    if (lastWrite_ && now - *lastWrite_ <= kMinimumGap && bytes != total) return;
    lastWrite_ = now;  // recorded before the write, so a failed write counts too
    Result progress{{"bytes", std::to_string(bytes)}, {"total", std::to_string(total)}};
    atomicWrite(path_, protocol(progress));
}

}  // namespace lumora
