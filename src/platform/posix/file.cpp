/*
 * Implements the platform File over a POSIX descriptor kept in handle_, where -1 means none. Each
 * opener here goes through openWith, which adds O_CLOEXEC, retries on EINTR and passes the
 * descriptor to File::adopt. A move hands the descriptor over and leaves the source at -1, so the
 * destructor or close() releases it once. Reads and writes retry interrupted calls and report
 * failures through systemError with the stored path.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/system_error.h"

namespace lumora::platform {

namespace {

int fd(intptr_t handle) { return static_cast<int>(handle); }

Outcome<File> openWith(const std::string& path, int flags, unsigned mode, const char* op);

}  // namespace

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The held descriptor is closed before taking the other's, so assignment does not leak it;
        // the self-check keeps a self-move from closing its own descriptor.
        if (handle_ >= 0) ::close(fd(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() {
    if (handle_ >= 0) ::close(fd(handle_));
}

Outcome<File> File::openRead(const std::string& path) { return openWith(path, O_RDONLY, 0, "open"); }

Outcome<File> File::createNew(const std::string& path, unsigned mode, bool readWrite) {
    // O_EXCL with O_CREAT fails with EEXIST when the path exists, so an existing file is never
    // overwritten.
    return openWith(path, (readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL, mode, "open");
}

Outcome<File> File::openShared(const std::string& path, unsigned mode) {
    // An existing file is opened as it is, with its contents kept; mode matters only when the file
    // is created.
    return openWith(path, O_RDWR | O_CREAT, mode, "open");
}

Outcome<size_t> File::read(void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd(handle_), buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return systemError("read", path_, errno);
    }
}

Outcome<size_t> File::readAt(uint64_t offset, void* buffer, size_t size) {
    for (;;) {
        // pread leaves the file position alone, so it does not disturb read().
        ssize_t n = ::pread(fd(handle_), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return systemError("read", path_, errno);
    }
}

Error File::writeAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd(handle_), p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError("write", path_, errno);
        }
        // A write of zero bytes without an error would loop forever, so it is reported as EIO.
        if (n == 0) return systemError("write", path_, EIO);
        p += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Error File::flush() {
    if (::fsync(fd(handle_)) != 0) return systemError("sync", path_, errno);
    return {};
}

void File::startWriteback(uint64_t offset, uint64_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd(handle_), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(offset);
    static_cast<void>(size);
#endif
}

Outcome<int64_t> File::size() {
    struct stat st {};
    if (::fstat(fd(handle_), &st) != 0) return systemError("stat", path_, errno);
    return static_cast<int64_t>(st.st_size);
}

Error File::close() {
    // A File that is already closed or moved from closes again without error.
    if (handle_ < 0) return {};
    int rc = ::close(fd(std::exchange(handle_, -1)));
    // After close() the descriptor is gone whatever it returned; EINTR is not
    // a reason to close it again.
    if (rc != 0 && errno != EINTR) return systemError("close", path_, errno);
    return {};
}

namespace {

Outcome<File> openWith(const std::string& path, int flags, unsigned mode, const char* op) {
    if (hasNul(path)) return systemError(op, path, EINVAL);
    for (;;) {
        int handle = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
        if (handle >= 0) return File::adopt(handle, path);
        if (errno != EINTR) return systemError(op, path, errno);
    }
}

}  // namespace

}  // namespace lumora::platform
