// The path rules on arbitrary bytes: never crash, cleaning is idempotent,
// and cleaning never changes whether a Windows path is absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/paths.h"

using namespace lumora::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Bytes before the first NUL form the base path and bytes after it form the name to join.
    // Without a NUL, the name is empty.
    const size_t split = input.find('\0');
    const std::string_view base = input.substr(0, split);
    const std::string_view name = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    // Cleaning must give a fixed point: cleaning the result again returns the same string. It must
    // also keep the raw input's absoluteness.
    const std::string windows = windowsClean(base);
    if (windowsClean(windows) != windows) std::abort();
    if (windowsIsAbsolute(windows) != windowsIsAbsolute(base)) std::abort();
    const std::string posix = posixClean(base);
    if (posixClean(posix) != posix) std::abort();
    if (posixIsAbsolute(posix) != posixIsAbsolute(base)) std::abort();

    // A non-empty joined path must already be clean. An empty join is exempt from this check.
    const std::string windowsJoined = windowsJoin(base, name);
    if (!windowsJoined.empty() && windowsClean(windowsJoined) != windowsJoined) std::abort();
    const std::string posixJoined = posixJoin(base, name);
    if (!posixJoined.empty() && posixClean(posixJoined) != posixJoined) std::abort();
    (void)directoryOf(base);
    return 0;
}
