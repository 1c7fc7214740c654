/*
 * Reads small files whole, in 16 KiB chunks capped by the limit, and trims white space from text.
 */
#include "publisher/small_file.h"

#include <algorithm>

#include "platform/file.h"

namespace lumora {

Outcome<std::string> readAtMost(const std::string& path, size_t limit) {
    Outcome<platform::File> file = platform::File::openRead(path);
    if (!file.ok()) return file.error;
    std::string bytes;
    char buffer[16384];
    while (bytes.size() < limit) {
        // The last request shrinks to what is left: with limit 20000 it asks for 16384, then 3616,
        // so nothing past the limit is read.
        const size_t want = std::min(sizeof buffer, limit - bytes.size());
        Outcome<size_t> n = file.value.read(buffer, want);
        if (!n.ok()) return n.error;
        if (n.value == 0) break;
        bytes.append(buffer, n.value);
    }
    return bytes;
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    // Empty or all-space text gives an empty view.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace lumora
