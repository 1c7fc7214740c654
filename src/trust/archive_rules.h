// The rules every game content archive (.love, a ZIP archive) must meet
// before it is staged, installed, restored or signed. Only the central
// directory is read.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "trust/byte_source.h"

namespace lumora {

// Entries whose declared sizes add up to more than this are refused; a total
// equal to it is allowed.
inline constexpr uint64_t expandedSizeLimit = 6442450944ULL;  // 6 GiB

// Checks the archive at `path`: the reader's own failures (missing file, not
// a ZIP archive, damaged directory) pass through unchanged; otherwise the
// first entry that breaks a rule decides: "unsafe update archive" (names that
// could escape or confuse the mount point, the reserved "_bootstrap/" tree,
// duplicates, symbolic links), then "expanded update too large"; after the
// last entry, "incomplete game update" when "main.lua", "conf.lua" or
// "native_updates.lua" is missing from the root. Changes nothing on disk.
Error validateArchive(const std::string& path);

// The same over any byte source.
Error validateArchive(ByteSource& source);

}  // namespace lumora
