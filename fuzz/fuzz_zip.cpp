// Feeds arbitrary bytes to the archive rules as if they were a content
// archive: the ZIP directory reader and every rule run over them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trust/archive_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumora::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    lumora::Error error = lumora::validateArchive(source);
    (void)error;
    return 0;
}
