// backup: copies the player's save slots into a new directory of "backups"
// before a release is installed. A slot is read with a bound of one byte
// past the limit, so a huge slot file never lands in memory.
#include <string>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "store/store_layout.h"

namespace lumora {

namespace {

constexpr size_t kSlotLimit = 16777216;  // 16 MiB
constexpr int kSlots = 3;

// The whole slot file, or "save backup too large" after reading one byte past
// the limit.
Outcome<std::string> readSlot(const std::string& path) {
    Outcome<platform::File> file = platform::File::openRead(path);
    if (!file.ok()) return file.error;
    std::string bytes;
    size_t filled = 0;
    size_t capacity = 64 * 1024;
    for (;;) {
        if (bytes.size() < capacity) bytes.resize(capacity);
        Outcome<size_t> n = file.value.read(bytes.data() + filled, bytes.size() - filled);
        if (!n.ok()) return n.error;
        if (n.value == 0) break;
        filled += n.value;
        if (filled > kSlotLimit) return Error::failure("save backup too large");
        if (filled == bytes.size()) capacity = std::min(capacity * 2, kSlotLimit + 1);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

Error Engine::backup(int64_t sequence) {
    Outcome<std::string> directory = platform::createUniqueDirectory(
        storePath(layout::kBackups), "before-" + std::to_string(sequence) + "-", 0700);
    if (!directory.ok()) return directory.error;
    for (int slot = 1; slot <= kSlots; ++slot) {
        const std::string name = "savegame_slot" + std::to_string(slot) + ".dat";
        const std::string path = platform::joinPath(root, name);
        if (Error error = regular(path)) {
            if (error.isNotFound()) continue;
            return error;
        }
        Outcome<std::string> bytes = readSlot(path);
        if (!bytes.ok()) return bytes.error;
        if (Error error = atomicWrite(platform::joinPath(directory.value, name), bytes.value)) return error;
    }
    return {};
}

}  // namespace lumora
