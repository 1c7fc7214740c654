/*
 * Writes, creates and reads the update store's files through the platform layer. atomicWrite
 * stages the bytes in a uniquely named temporary file beside the target and then swaps it in with
 * a replace. exclusiveWrite creates a file that must be new. readMetadata first uses regular to
 * confirm a plain file, then reads it up to a size ceiling.
 */
#include "store/durable_files.h"

#include "platform/filesystem.h"
#include "platform/paths.h"

namespace lumora {

Error atomicWrite(const std::string& target, std::string_view bytes) {
    // The temporary file is created in the target's own directory with owner-only mode 0600, so
    // the final replace never moves it to another directory.
    Outcome<platform::UniqueFile> temp = platform::createUniqueFile(platform::directoryOf(target), ".write-", 0600);
    if (!temp.ok()) return temp.error;
    platform::File& file = temp.value.file;
    const std::string& tempPath = temp.value.path;

    Error error = file.writeAll(bytes.data(), bytes.size());
    // The flush runs only when the write succeeded, so the first error is the one returned; either
    // failure closes and removes the temporary file and leaves the target untouched.
    if (!error) error = file.flush();
    if (error) {
        file.close();
        platform::removeFile(tempPath);
        return error;
    }
    // A failed close also abandons the temporary file before anything replaces the target.
    if (Error closed = file.close()) {
        platform::removeFile(tempPath);
        return closed;
    }
    error = platform::replaceFile(tempPath, target);
    if (error) platform::removeFile(tempPath);
    return error;
}

Error replaceFile(const std::string& source, const std::string& target) { return platform::replaceFile(source, target); }

Error exclusiveWrite(const std::string& path, std::string_view bytes, unsigned mode) {
    Outcome<platform::File> file = platform::File::createNew(path, mode, false);
    if (!file.ok()) return file.error;
    Error written = file.value.writeAll(bytes.data(), bytes.size());
    Error closed = file.value.close();
    // The write error wins; the close error is reported only when every byte was written.
    return written ? written : closed;
}

Error regular(const std::string& path) {
    Outcome<platform::FileKind> kind = platform::examine(path);
    if (!kind.ok()) return kind.error;
    if (kind.value != platform::FileKind::regular) return Error::failure("update file is not a regular file");
    return {};
}

Outcome<std::string> readMetadata(const std::string& path) {
    if (Error error = regular(path)) return error;
    Outcome<platform::File> file = platform::File::openRead(path);
    if (!file.ok()) return file.error;
    // One byte past the limit is enough to detect an oversized file: a 65537-byte file fills all
    // 65537 bytes and is refused, while a 65536-byte file stops on a zero read.
    std::string bytes(kMetadataLimit + 1, '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        Outcome<size_t> n = file.value.read(bytes.data() + filled, bytes.size() - filled);
        if (!n.ok()) return n.error;
        if (n.value == 0) break;
        filled += n.value;
    }
    if (filled > kMetadataLimit) return Error::failure("update metadata too large");
    bytes.resize(filled);
    return bytes;
}

}  // namespace lumora
