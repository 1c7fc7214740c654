// A minimal ZIP writer for test archives: stored (uncompressed) entries
// with a central directory and end record, nothing else.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

// The archive holding these (name, data) entries in this order.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace lumora::test
