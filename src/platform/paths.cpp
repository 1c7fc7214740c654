#include "platform/paths.h"

#include <cstddef>

namespace lumora::platform {

namespace {

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }
bool isPosixSeparator(char c) { return c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `path` begins with `prefix`, ignoring case and treating both separators
// alike, and the prefix is followed by a separator or the end.
bool hasPrefixFold(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (isWindowsSeparator(prefix[i])) {
            if (!isWindowsSeparator(path[i])) return false;
        } else if (upper(prefix[i]) != upper(path[i])) {
            return false;
        }
    }
    return path.size() == prefix.size() || isWindowsSeparator(path[prefix.size()]);
}

// Length of a UNC volume "\\host\share": everything up to the second
// separator after the prefix, or the whole path when there is none.
size_t uncLength(std::string_view path, size_t prefixLength) {
    int count = 0;
    for (size_t i = prefixLength; i < path.size(); ++i) {
        if (isWindowsSeparator(path[i]) && ++count == 2) return i;
    }
    return path.size();
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the volume name at the start of a Windows path: a drive "C:"
// (an ASCII letter and a colon), a UNC "\\host\share", or a device path
// such as "\\.\C:" or "\\?\C:".
size_t windowsVolumeLength(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return 2;
    if (path.empty() || !isWindowsSeparator(path[0])) return 0;
    if (hasPrefixFold(path, "\\\\.\\UNC")) return uncLength(path, 8);
    if (hasPrefixFold(path, "\\\\.") || hasPrefixFold(path, "\\\\?") || hasPrefixFold(path, "\\??")) {
        if (path.size() == 3) return 3;
        // The element after the device prefix belongs to the volume.
        for (size_t i = 4; i < path.size(); ++i) {
            if (isWindowsSeparator(path[i])) return i;
        }
        return path.size();
    }
    if (path.size() >= 2 && isWindowsSeparator(path[1])) return uncLength(path, 2);
    return 0;
}

std::string fromSlash(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Lexical cleaning of a path without volume name: repeated separators
// collapse, "." elements go, ".." removes the element before it (and is
// dropped at the root, kept at the front of a relative path), and no
// separator trails except the root's. An empty result is ".".
template <class IsSeparator>
std::string cleanElements(std::string_view path, IsSeparator isSeparator, char separator) {
    const size_t n = path.size();
    const bool rooted = n > 0 && isSeparator(path[0]);
    std::string out;
    size_t r = 0;
    size_t dotdot = 0;  // out[0, dotdot) is never removed by ".."
    if (rooted) {
        out += separator;
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSeparator(path[r])) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1]))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2]))) {
            r += 2;
            if (out.size() > dotdot) {
                size_t w = out.size() - 1;
                while (w > dotdot && !isSeparator(out[w])) --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += separator;
                out += "..";
                dotdot = out.size();
            }
        } else {
            if (out.size() != (rooted ? 1u : 0u)) out += separator;
            while (r < n && !isSeparator(path[r])) out += path[r++];
        }
    }
    if (out.empty()) out.push_back('.');
    return out;
}

}  // namespace

bool windowsIsAbsolute(std::string_view path) {
    const size_t volume = windowsVolumeLength(path);
    if (volume == 0) return false;
    if (isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) return true;
    return volume < path.size() && isWindowsSeparator(path[volume]);
}

std::string windowsClean(std::string_view original) {
    const size_t volumeLength = windowsVolumeLength(original);
    const std::string_view volume = original.substr(0, volumeLength);
    const std::string_view path = original.substr(volumeLength);
    if (path.empty()) {
        // A UNC or device volume alone stays as it is; a drive alone ("C:")
        // means the drive's current directory, "C:.".
        if (volumeLength > 0 && isWindowsSeparator(original[0])) return fromSlash(std::string(original));
        return std::string(original) + ".";
    }
    std::string out = cleanElements(path, isWindowsSeparator, '\\');

    // Cleaning must not turn a relative path into one with a volume or a
    // device prefix: "a\..\c:" stays relative as ".\c:", "\a\..\??\x" does
    // not become the device path "\??\x".
    const bool changed = path.substr(0, out.size()) != out;
    if (volumeLength == 0 && changed) {
        const size_t firstEnd = out.find('\\');
        if (out.substr(0, firstEnd).find(':') != std::string::npos) {
            out.insert(0, ".\\");
        } else if (out.size() >= 3 && out[0] == '\\' && out[1] == '?' && out[2] == '?') {
            out.insert(0, "\\.");
        }
    }
    return fromSlash(std::string(volume) + out);
}

std::string windowsJoin(std::string_view base, std::string_view name) {
    std::string joined(base);
    if (joined.empty()) {
        joined = name;
    } else {
        const char last = joined.back();
        if (isWindowsSeparator(last)) {
            // Never make a UNC path out of two halves that are not one.
            while (!name.empty() && isWindowsSeparator(name.front())) name.remove_prefix(1);
            if (joined.size() == 1 && name.substr(0, 2) == "??" && (name.size() == 2 || isWindowsSeparator(name[2]))) {
                joined += ".\\";
            }
        } else if (last != ':') {
            // "C:" joined with "f" stays relative to the drive: "C:f".
            joined += '\\';
        }
        joined += name;
    }
    return joined.empty() ? std::string() : windowsClean(joined);
}

bool posixIsAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string posixClean(std::string_view path) { return cleanElements(path, isPosixSeparator, '/'); }

std::string posixJoin(std::string_view base, std::string_view name) {
    if (base.empty() && name.empty()) return std::string();
    if (base.empty()) return posixClean(name);
    if (name.empty()) return posixClean(base);
    std::string joined(base);
    joined += '/';
    joined += name;
    return posixClean(joined);
}

#ifdef _WIN32

bool isAbsolute(std::string_view path) { return windowsIsAbsolute(path); }

std::string joinPath(std::string_view base, std::string_view name) { return windowsJoin(base, name); }

std::string directoryOf(std::string_view path) {
    const size_t volume = windowsVolumeLength(path);
    size_t end = path.size();
    while (end > volume && !isWindowsSeparator(path[end - 1])) --end;
    const std::string directory = windowsClean(path.substr(volume, end - volume));
    if (directory == "." && volume > 2) return std::string(path.substr(0, volume));  // a UNC volume
    return std::string(path.substr(0, volume)) + directory;
}

#else

bool isAbsolute(std::string_view path) { return posixIsAbsolute(path); }

std::string joinPath(std::string_view base, std::string_view name) { return posixJoin(base, name); }

std::string directoryOf(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && !isPosixSeparator(path[end - 1])) --end;
    return posixClean(path.substr(0, end));
}

#endif

}  // namespace lumora::platform
