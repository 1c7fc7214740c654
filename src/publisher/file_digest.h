// The size and SHA-256 digest of a file, read as a stream through a fixed
// buffer, so a file of any size costs the same memory.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace lumora {

struct FileDigest {
    int64_t size = 0;    // taken from the open file
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// Fails with the file system's message, or "archive changed while it was
// read" when the bytes read differ from the size the open file reported.
Outcome<FileDigest> digestFile(const std::string& path);

}  // namespace lumora
