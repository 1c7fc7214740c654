// The registry of running game processes: one marker file per process in
// "sessions", named by its process id. Markers of ended processes are
// removed as they are found; other entries are left alone.
#include <limits>
#include <optional>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "store/engine.h"
#include "store/store_layout.h"

namespace lumora {

namespace {

// A decimal integer with an optional sign; leading zeros allowed; within
// the signed 64-bit range.
std::optional<int64_t> parseMarkerName(std::string_view name) {
    bool negative = false;
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
        negative = name[0] == '-';
        name.remove_prefix(1);
    }
    if (name.empty()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

bool Engine::otherSession(int64_t pid) const {
    const std::string sessions = storePath(layout::kSessions);
    Outcome<std::vector<std::string>> names = platform::listDirectory(sessions);
    bool other = false;
    for (const std::string& name : names.value) {
        std::optional<int64_t> id = parseMarkerName(name);
        if (!id) continue;
        if (platform::alive(*id)) {
            if (*id != pid) other = true;
        } else {
            platform::removeFile(platform::joinPath(sessions, name));
        }
    }
    return other;
}

}  // namespace lumora
