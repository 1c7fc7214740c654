// The busy lock on POSIX: an open-file-description lock, so it belongs to
// the open file (not to the process), conflicts between two opens in one
// process as between two processes, and goes away when the file is closed or
// the process ends.
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/filesystem.h"

namespace lumora::platform {

namespace {

struct flock firstByte(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

}  // namespace

Outcome<UnlockAction> lockFile(const std::string& path, const std::string& busyMessage) {
    Outcome<File> opened = File::openShared(path, 0600);
    if (!opened.ok()) return opened.error;
    auto file = std::make_shared<File>(std::move(opened.value));
    struct flock range = firstByte(F_WRLCK);
    int rc;
    do {
        rc = ::fcntl(static_cast<int>(file->native()), F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        file->close();
        return Error::failure(busyMessage);
    }
    return UnlockAction([file] {
        struct flock unlock = firstByte(F_UNLCK);
        ::fcntl(static_cast<int>(file->native()), F_OFD_SETLK, &unlock);
        file->close();
    });
}

}  // namespace lumora::platform
