/*
 * Carries out the POSIX file system operations: examining, creating and removing paths, listing
 * directories, renaming over a target, and creating files or directories under random names. Each
 * operation that takes a path refuses one holding a NUL byte, and most failures go through
 * systemError, so a missing path gives the not-found kind. replaceFile syncs the target's
 * directory after the rename. The two unique creators draw names from randomNumber and retry on a
 * clash up to kUniqueAttempts times.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"
#include "platform/posix/system_error.h"

namespace lumora::platform {

namespace {

// After this many clashes the unique creators fail with EEXIST on the prefix followed by "*".
constexpr int kUniqueAttempts = 10000;

// Makes a directory's entries durable (after a rename or create in it).
void syncDirectory(const std::string& directory) {
    int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    ::fsync(handle);
    ::close(handle);
}

}  // namespace

Outcome<FileKind> examine(const std::string& path) {
    if (hasNul(path)) return systemError("lstat", path, EINVAL);
    struct stat st {};
    // lstat, not stat: a symbolic link is reported as a link, not as what it points to.
    if (::lstat(path.c_str(), &st) != 0) return systemError("lstat", path, errno);
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    if (S_ISLNK(st.st_mode)) return FileKind::link;
    return FileKind::other;
}

Error makeDirectories(const std::string& path, unsigned mode) {
    if (hasNul(path)) return systemError("mkdir", path, EINVAL);
    struct stat st {};
    // Here stat follows links, so a link to a directory counts as done; any other existing entry
    // gives ENOTDIR.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return systemError("mkdir", path, ENOTDIR);
    }
    // Missing parents are made first by recursion: for a/b/c with only a present, mkdir runs for
    // a/b, then for a/b/c.
    std::string parent = directoryOf(path);
    if (!parent.empty() && parent != path) {
        if (Error error = makeDirectories(parent, mode)) return error;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        // errno is saved because the stat below may overwrite it.
        int err = errno;
        // Another process may have made it in the meantime.
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return systemError("mkdir", path, err);
    }
    return {};
}

Error replaceFile(const std::string& source, const std::string& target) {
    if (hasNul(source) || hasNul(target)) return Error::failure(std::strerror(EINVAL));
    // Unlike the rest, this failure carries only the system text, with no operation or paths, and
    // always has the failure kind.
    if (::rename(source.c_str(), target.c_str()) != 0) return Error::failure(std::strerror(errno));
    syncDirectory(directoryOf(target));
    return {};
}

Error removeFile(const std::string& path) {
    if (hasNul(path)) return systemError("remove", path, EINVAL);
    if (::unlink(path.c_str()) != 0) return systemError("remove", path, errno);
    return {};
}

Outcome<std::vector<std::string>> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (hasNul(path)) return systemError("open", path, EINVAL);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return systemError("open", path, errno);
    Error error;
    for (;;) {
        // readdir returns null both at the end and on error; only the cleared errno tells them
        // apart, and an error still returns the names gathered so far.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) error = systemError("readdir", path, errno);
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return {std::move(names), std::move(error)};
}

uint32_t randomNumber() {
    uint32_t value = 0;
    char* p = reinterpret_cast<char*>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = ::getrandom(p + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof value) {
        // The kernel's source is always there on supported systems; fall
        // back to the device if it is not.
        if (FILE* device = std::fopen("/dev/urandom", "rb")) {
            // If the device gives fewer than four bytes, whatever the value holds is mixed with
            // the process id.
            if (std::fread(&value, sizeof value, 1, device) != 1) value ^= static_cast<uint32_t>(::getpid());
            std::fclose(device);
        }
    }
    return value;
}

Outcome<UniqueFile> createUniqueFile(const std::string& directory, const std::string& prefix, unsigned mode) {
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string path = joinPath(directory, prefix + std::to_string(randomNumber()));
        if (hasNul(path)) return systemError("open", path, EINVAL);
        // O_EXCL makes the existence check and the creation one step, so EEXIST only means another
        // name must be drawn.
        int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (handle >= 0) return UniqueFile{File::adopt(handle, path), path};
        if (errno == EINTR) continue;
        if (errno != EEXIST) return systemError("open", path, errno);
    }
    return systemError("open", joinPath(directory, prefix + "*"), EEXIST);
}

Outcome<std::string> createUniqueDirectory(const std::string& directory, const std::string& prefix, unsigned mode) {
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string path = joinPath(directory, prefix + std::to_string(randomNumber()));
        if (hasNul(path)) return systemError("mkdir", path, EINVAL);
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return path;
        if (errno != EEXIST) return systemError("mkdir", path, errno);
    }
    return systemError("mkdir", joinPath(directory, prefix + "*"), EEXIST);
}

}  // namespace lumora::platform
