// Path rules. The Windows rules are pure functions, usable and tested on any
// host; the native rule is the one of the platform the program runs on.
#pragma once

#include <string>
#include <string_view>

namespace lumora::platform {

// Windows: a path is absolute when it begins with two separators (UNC or
// device path) or with a volume name followed by a separator ("C:\", "C:/").
// Both "\" and "/" count as separators.
bool windowsIsAbsolute(std::string_view path);

// Windows: cleans a path: "/" becomes "\", repeated separators collapse,
// "." segments go, ".." removes the segment before it (never above the
// volume or root).
std::string windowsClean(std::string_view path);

// Windows: joins elements with "\" and cleans the result.
std::string windowsJoin(std::string_view base, std::string_view name);

// POSIX: absolute when it begins with "/".
bool posixIsAbsolute(std::string_view path);
std::string posixClean(std::string_view path);
std::string posixJoin(std::string_view base, std::string_view name);

// The native rules of this build.
bool isAbsolute(std::string_view path);
std::string joinPath(std::string_view base, std::string_view name);

template <class... More>
std::string joinPath(std::string_view base, std::string_view name, const More&... more) {
    return joinPath(joinPath(base, name), more...);
}

// The directory part of a path (without its last element).
std::string directoryOf(std::string_view path);

}  // namespace lumora::platform
