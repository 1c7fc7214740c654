// Times validateArchive on a generated game archive with 100,000 entries and
// reports the peak resident memory of the process.
//
//   cmake --build <build dir> --target bench_archive && <build dir>/bench/bench_archive
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "trust/archive_rules.h"

namespace {

// Writes the low 16 bits of value as two bytes, low byte first, which is the little-endian order
// of every ZIP field. For example, 0x1234 appends 0x34 and then 0x12.
void append16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The wider fields are built from the narrower helper, low half first and then high half, so they
// come out little-endian too.
void append32(std::string& out, uint32_t value) {
    append16(out, value & 0xFFFF);
    append16(out, value >> 16);
}

void append64(std::string& out, uint64_t value) {
    append32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
    append32(out, static_cast<uint32_t>(value >> 32));
}

// Empty stored entries made on a Unix host; ZIP64 end records because the
// count exceeds 65,535.
std::string makeArchive(const std::vector<std::string>& names) {
    std::string out;
    std::vector<uint32_t> offsets;
    for (const auto& name : names) {
        // The central directory stores each offset in a 32-bit field, so offsets past 4 GiB would
        // be cut short.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        // Local header: version 20, no flags and method 0 (stored). The CRC and both sizes are
        // zero, which matches the empty data that follows the name.
        append32(out, 0x04034b50);
        append16(out, 20);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0x21);
        append32(out, 0);
        append32(out, 0);
        append32(out, 0);
        // The name-length field is 16 bits wide, so the name must stay under 65,536 bytes.
        append16(out, static_cast<uint32_t>(name.size()));
        append16(out, 0);
        out += name;
    }
    // The central directory begins straight after the last local entry. The ZIP64 end record needs
    // both its offset and its size.
    const uint64_t directoryOffset = out.size();
    for (size_t i = 0; i < names.size(); ++i) {
        append32(out, 0x02014b50);
        // A high byte of 3 marks a Unix host, so readers take the external attributes below as a
        // Unix mode.
        append16(out, (3u << 8) | 20);
        append16(out, 20);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0x21);
        append32(out, 0);
        append32(out, 0);
        append32(out, 1000);  // declared size; the data is never read
        append16(out, static_cast<uint32_t>(names[i].size()));
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        // Unix mode 0100644 (a regular file with rw-r--r-- permissions), placed in the upper 16
        // bits of the external attributes.
        append32(out, 0100644u << 16);
        append32(out, offsets[i]);
        out += names[i];
    }
    // The directory size is measured from the buffer rather than computed, so no separate sum of
    // name lengths is needed.
    const uint64_t directorySize = out.size() - directoryOffset;
    const uint64_t recordOffset = out.size();
    append32(out, 0x06064b50);
    // The record's size field counts only the bytes after itself: 2+2+4+4+8+8+8+8 = 44.
    append64(out, 44);
    append16(out, 45);
    append16(out, 45);
    append32(out, 0);
    append32(out, 0);
    // Entry counts for this disk and in total, each 64 bits wide, because 100,003 does not fit the
    // classic 16-bit field.
    append64(out, names.size());
    append64(out, names.size());
    append64(out, directorySize);
    append64(out, directoryOffset);
    // The ZIP64 locator gives the record's offset, and its last field says the archive has one
    // disk in total.
    append32(out, 0x07064b50);
    append32(out, 0);
    append64(out, recordOffset);
    append32(out, 1);
    append32(out, 0x06054b50);
    append16(out, 0);
    append16(out, 0);
    // In the classic end record, the counts, size and offset are set to their maximum values,
    // which sends readers to the ZIP64 record.
    append16(out, 0xFFFF);
    append16(out, 0xFFFF);
    append32(out, 0xFFFFFFFF);
    append32(out, 0xFFFFFFFF);
    append16(out, 0);
    return out;
}

// ru_maxrss is a high-water mark that never drops, so any later reading includes every earlier
// peak.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the archive from a child process, so that the parent's peak memory
// is that of validating alone.
bool writeArchive(const std::string& path, size_t count) {
    // Building the names and archive bytes happens only in the child, so that memory never raises
    // the parent's ru_maxrss.
    const pid_t child = fork();
    if (child == 0) {
        std::vector<std::string> names;
        names.reserve(count + 3);
        for (size_t i = 0; i < count; ++i) {
            names.push_back("assets/level" + std::to_string(i / 1000) + "/sprite_" + std::to_string(i) + ".png");
        }
        names.insert(names.end(), {"main.lua", "conf.lua", "native_updates.lua"});
        const std::string bytes = makeArchive(names);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        std::printf("archive: %zu entries, %zu bytes\n", names.size(), bytes.size());
        std::fflush(stdout);
        // _exit skips the stdio flush at exit, which is why stdout is flushed above. The status is
        // 1 if writing the stream failed.
        _exit(out ? 0 : 1);
    }
    int status = 0;
    // Success needs a forked child that exited normally with status 0. A failed fork or a child
    // killed by a signal counts as failure.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    // Putting the process ID in the name keeps concurrent runs from writing to the same file.
    const std::string path = "/tmp/bench_archive_" + std::to_string(getpid()) + ".love";
    if (!writeArchive(path, 100000)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    // This baseline is taken before any validation, so the final figure minus it shows how much
    // validating raised the peak.
    const long before = peakKilobytes();

    const int runs = 5;
    // The start value is far above any real run, so the first run's time always replaces it.
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        lumora::Error error = lumora::validateArchive(path);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (error) {
            std::fprintf(stderr, "validateArchive failed: %s\n", error.message().c_str());
            unlink(path.c_str());
            return 1;
        }
        best = took.count() < best ? took.count() : best;
        std::printf("run %d: %.1f ms\n", run + 1, took.count());
    }
    unlink(path.c_str());
    // The peak is read after all five runs, so it covers whichever run used the most memory.
    std::printf("best: %.1f ms\npeak RSS: %ld KiB (%ld KiB before validating)\n", best, peakKilobytes(), before);
    return 0;
}
