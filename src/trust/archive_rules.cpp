/*
 * Applies the content-archive rules to each ZIP central-directory entry as readZipDirectory
 * reports it. It keeps a set of names already seen and a running total of declared sizes. After
 * the directory ends, it requires the three root files.
 */
#include "trust/archive_rules.h"

#include <string_view>
#include <unordered_set>

#include "trust/zip_directory.h"

namespace lumora {
namespace {

constexpr std::string_view reservedPrefix = "_bootstrap/";
constexpr std::string_view requiredFiles[] = {"main.lua", "conf.lua", "native_updates.lua"};

constexpr uint8_t hostUnix = 3;
constexpr uint8_t hostOsx = 19;
constexpr uint32_t fileTypeMask = 0xF000;
constexpr uint32_t symbolicLinkType = 0xA000;

// True when ".." is one of the name's "/"-separated segments.
bool hasParentSegment(std::string_view name) {
    size_t start = 0;
    // Using <= means the empty segment after a trailing "/" is tested too; "a/.." splits into "a"
    // and "..", so it returns true, while "a..b" does not.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool unsafeName(std::string_view name) {
    // Names such as "/x", "a\\b", "C:x", "x/../y" and "_bootstrap/main.lua" are refused, while
    // "_bootstrapx" passes.
    return (!name.empty() && name.front() == '/') ||
           name.find('\\') != std::string_view::npos ||
           name.find(':') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos ||
           hasParentSegment(name) ||
           name.substr(0, reservedPrefix.size()) == reservedPrefix;
}

bool symbolicLink(const ZipEntry& entry) {
    // Only Unix and macOS hosts store a Unix mode in the attributes, so entries from other hosts
    // are never treated as links.
    if (entry.hostSystem != hostUnix && entry.hostSystem != hostOsx) {
        return false;
    }
    // The mode sits in the high 16 bits of the external attributes.
    const uint32_t mode = entry.externalAttributes >> 16;
    return (mode & fileTypeMask) == symbolicLinkType;
}

}  // namespace

Error validateArchive(ByteSource& source) {
    std::unordered_set<std::string> seen;
    uint64_t total = 0;
    Error verdict;
    // The whole directory is read even after an entry broke a rule, so that
    // a damaged directory is reported as such; only the first broken rule
    // counts, and later entries are no longer examined.
    Error readError = readZipDirectory(source, [&](const ZipEntry& entry) {
        if (verdict) {
            return Error();
        }
        if (unsafeName(entry.name) || seen.count(entry.name) != 0 || symbolicLink(entry)) {
            verdict = Error::failure("unsafe update archive");
            return Error();
        }
        // Comparing against the limit minus the running total cannot overflow, because total never
        // exceeds the limit: with total 10 bytes under the limit, an entry of 10 passes and an
        // entry of 11 is refused.
        if (entry.uncompressedSize > expandedSizeLimit - total) {
            verdict = Error::failure("expanded update too large");
            return Error();
        }
        total += entry.uncompressedSize;
        // Only accepted names are recorded, so any later repeat of an earlier name is caught as a
        // duplicate.
        seen.insert(entry.name);
        return Error();
    });
    // A reader failure takes precedence over a rule that was already broken.
    if (readError) {
        return readError;
    }
    if (verdict) {
        return verdict;
    }
    // Names must match exactly, so "src/main.lua" does not count as "main.lua".
    for (std::string_view required : requiredFiles) {
        if (seen.count(std::string(required)) == 0) {
            return Error::failure("incomplete game update");
        }
    }
    return {};
}

Error validateArchive(const std::string& path) {
    auto source = FileSource::open(path);
    if (!source.ok()) {
        return source.error;
    }
    return validateArchive(source.value);
}

}  // namespace lumora
