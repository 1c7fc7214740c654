// Whole-file reading for the publisher's small input files (key files and
// release notes), bounded so that a huge or endless file (a device, a
// mistaken path) cannot exhaust memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumora {

// The file's bytes, but never more than `limit`: a longer file gives its
// first `limit` bytes. Callers that pass one byte more than the largest
// size they accept can tell an over-long file by its length. Failures of
// the file system are passed on unchanged.
Outcome<std::string> readAtMost(const std::string& path, size_t limit);

// The text without leading and trailing white space (space, tab, carriage
// return, line feed, vertical tab, form feed).
std::string_view trimSpace(std::string_view text);

}  // namespace lumora
