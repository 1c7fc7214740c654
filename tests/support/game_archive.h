// Small ZIP archives for tests: stored (uncompressed) entries with correct
// CRCs, as any ZIP tool would read them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

// A ZIP archive of the given entries, in order.
std::string zipArchive(const ArchiveEntries& entries);

// A playable game archive: main.lua, conf.lua and native_updates.lua, plus
// `padding` bytes of data in one more entry so that sizes can be chosen.
std::string gameArchive(const std::string& tag = "game", size_t padding = 0);

}  // namespace lumora::test
