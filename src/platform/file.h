// An open file of the platform. Closed when the object goes away (a close
// failure there is ignored); call close() to see that failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"

namespace lumora::platform {

class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading.
    static Outcome<File> openRead(const std::string& path);
    // Creates a new file that must not exist yet, for writing (and reading when
    // readWrite is set), with the given permission bits.
    static Outcome<File> createNew(const std::string& path, unsigned mode, bool readWrite);
    // Opens a file for reading and writing, creating it if it is missing and
    // never truncating it; other processes may open it at the same time.
    static Outcome<File> openShared(const std::string& path, unsigned mode);

    bool isOpen() const { return handle_ >= 0; }
    const std::string& path() const { return path_; }

    // Reads up to `size` bytes; 0 bytes means the end of the file.
    Outcome<size_t> read(void* buffer, size_t size);
    // Reads up to `size` bytes at `offset` without moving the file position.
    Outcome<size_t> readAt(uint64_t offset, void* buffer, size_t size);
    // Writes every byte or fails.
    Error writeAll(const void* data, size_t size);
    // Pushes the file's data to the storage device.
    Error flush();
    // Starts writing a range of the file's data to the device without waiting
    // for it, so that a later flush() finds less to do. Only a hint: where the
    // system offers no such request, and when the request fails, nothing happens.
    void startWriteback(uint64_t offset, uint64_t size);
    // Size of the open file in bytes.
    Outcome<int64_t> size();
    Error close();

    // The native handle (a file descriptor on POSIX); -1 when closed.
    intptr_t native() const { return handle_; }
    // Takes ownership of an open native handle.
    static File adopt(intptr_t handle, std::string path) { return File(handle, std::move(path)); }

private:
    File(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    intptr_t handle_ = -1;
    std::string path_;
};

}  // namespace lumora::platform
