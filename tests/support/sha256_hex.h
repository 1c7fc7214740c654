// The SHA-256 digest of some bytes in the form release files carry it.
#pragma once

#include <string>

namespace lumora::test {

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace lumora::test
