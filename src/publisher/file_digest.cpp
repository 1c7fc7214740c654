/*
 * Hashes a file in 1 MiB reads until read returns zero, then compares the byte count with the size
 * reported just after opening, so a file that grew or shrank meanwhile is refused.
 */
#include "publisher/file_digest.h"

#include <vector>

#include "platform/file.h"
#include "trust/sha256.h"

namespace lumora {

Outcome<FileDigest> digestFile(const std::string& path) {
    Outcome<platform::File> file = platform::File::openRead(path);
    if (!file.ok()) return file.error;
    Outcome<int64_t> size = file.value.size();
    if (!size.ok()) return size.error;

    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    for (;;) {
        Outcome<size_t> n = file.value.read(buffer.data(), buffer.size());
        if (!n.ok()) return n.error;
        if (n.value == 0) break;
        hash.update(buffer.data(), n.value);
        total += static_cast<int64_t>(n.value);
    }
    const Sha256Digest digest = hash.finish();
    // A failure the hash recorded is reported before the size check.
    if (hash.error()) return hash.error();
    if (total != size.value) return Error::failure("archive changed while it was read");
    return FileDigest{size.value, hexDigest(digest)};
}

}  // namespace lumora
