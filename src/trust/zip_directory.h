// Reader of a ZIP archive's central directory (PKWARE application note,
// with the ZIP64 extensions). It reads the end records and the directory
// only: never the local headers, never entry data, and it decompresses
// nothing. The directory is read through a bounded window, so archives with
// a very large number of entries cost little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "trust/byte_source.h"

namespace lumora {

// One entry of the central directory, as declared there.
struct ZipEntry {
    std::string name;               // raw name bytes, NUL bytes kept
    uint64_t uncompressedSize = 0;  // from the ZIP64 extra field where used
    uint8_t hostSystem = 0;         // upper byte of "version made by"
    uint32_t externalAttributes = 0;
};

// Called once per entry, in directory order. The entry is only valid during
// the call. Returning a failure stops the walk and becomes its result.
using ZipEntryVisitor = std::function<Error(const ZipEntry&)>;

// Walks the central directory of the archive in `source`. Fails with the
// visitor's failure, the source's read failure, or one of the reader's own:
// "zip: not a valid zip file", "zip: central directory is damaged",
// "zip: truncated central directory", "zip: multi-disk archives are not
// supported", "zip: unexpected end of file". The directory is checked to
// its end (entry count included) only when no visitor call failed.
Error readZipDirectory(ByteSource& source, const ZipEntryVisitor& visit);

// Every entry at once; for small archives and tools.
Outcome<std::vector<ZipEntry>> listZipDirectory(ByteSource& source);

}  // namespace lumora
