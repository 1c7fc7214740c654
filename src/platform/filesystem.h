// File-system operations of the platform layer. Failures carry the
// platform's text; a missing file or directory gives the not-found kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace lumora::platform {

// What a path is, examined without following links.
enum class FileKind { regular, directory, link, other };

Outcome<FileKind> examine(const std::string& path);

// Creates a directory and every missing parent with the given permission.
// A path that already is a directory, or a link to one, is left alone.
Error makeDirectories(const std::string& path, unsigned mode);

// Renames source onto target, replacing an existing target, and returns only
// once the change is durable. Both paths lie on one volume. The failure text
// is the system's message without the paths.
Error replaceFile(const std::string& source, const std::string& target);

Error removeFile(const std::string& path);

// The names in a directory, without "." and "..". Names read before a
// failure are returned together with the failure.
Outcome<std::vector<std::string>> listDirectory(const std::string& path);

// A new file created exclusively in `directory`, named `prefix` followed by a
// random unsigned 32-bit number in decimal; another number is drawn when the
// name is taken, at most 10,000 times in all.
struct UniqueFile {
    File file;
    std::string path;
};
Outcome<UniqueFile> createUniqueFile(const std::string& directory, const std::string& prefix, unsigned mode);

// The same for a directory; returns its path.
Outcome<std::string> createUniqueDirectory(const std::string& directory, const std::string& prefix, unsigned mode);

// A random unsigned 32-bit number from the system's secure random source.
uint32_t randomNumber();

// The busy lock: a non-blocking exclusive lock on the first byte of the file
// at `path`, held by the open file. The unlock action releases it and closes
// the file; the system releases it when the process ends.
using UnlockAction = std::function<void()>;
Outcome<UnlockAction> lockFile(const std::string& path, const std::string& busyMessage);

// Whether the process with this id counts as running. Never fails; doubtful
// answers count as alive.
bool alive(int64_t pid);

}  // namespace lumora::platform
