// Engine::checkContent: the archive in the store is exactly the one the
// release names (size before digest, digest streamed) and meets the archive
// rules. Nothing on disk changes.
#include <vector>

#include "platform/file.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "trust/archive_rules.h"
#include "trust/sha256.h"

namespace lumora {

namespace {

constexpr size_t kHashBuffer = 1 << 20;

}  // namespace

Error Engine::checkContent(const Release& release) const {
    const std::string path = content(release);
    if (Error error = regular(path)) return error;
    Outcome<platform::File> file = platform::File::openRead(path);
    if (!file.ok()) return file.error;
    Outcome<int64_t> size = file.value.size();
    if (!size.ok()) return size.error;
    if (size.value != release.Bytes) return Error::failure("update length mismatch");

    Sha256 digest;
    std::vector<char> buffer(kHashBuffer);
    for (;;) {
        Outcome<size_t> n = file.value.read(buffer.data(), buffer.size());
        if (!n.ok()) return n.error;
        if (n.value == 0) break;
        digest.update(buffer.data(), n.value);
    }
    Sha256Digest sum = digest.finish();
    if (digest.error()) return digest.error();
    if (hexDigest(sum) != release.SHA256) return Error::failure("update hash mismatch");
    return validateArchive(path);
}

}  // namespace lumora
