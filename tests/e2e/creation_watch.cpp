/*
 * Records the names of entries created in or moved into one directory through a nonblocking
 * inotify descriptor. Files matching a prefix are opened as they appear, so their sizes stay
 * readable after removal. The constructor sets up the watch, pump drains pending events into
 * names_ and held_, heldSizes fstats the held descriptors, and the destructor closes them.
 */
#include "creation_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumora::test {

CreationWatch::CreationWatch(const std::string& directory) : directory_(directory) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        // errno is read before close, which could overwrite it.
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("cannot watch " + directory + ": " + reason);
    }
}

CreationWatch::~CreationWatch() {
    for (int held : held_) close(held);
    close(fd_);
}

void CreationWatch::pump(int ms, const std::string& holdPrefix) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or error returns at once; once readable, the nonblocking reads drain every queued
    // event until read returns nothing more.
    if (poll(&p, 1, ms) <= 0) return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                const std::string name = event->name;
                names_.push_back(name);
                if (!holdPrefix.empty() && name.rfind(holdPrefix, 0) == 0) {
                    const int held = open((directory_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
                    if (held >= 0) held_.push_back(held);
                }
            }
            // Each record is the header plus len name bytes; with a 16-byte header and len 16, the
            // next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

std::vector<int64_t> CreationWatch::heldSizes() const {
    std::vector<int64_t> sizes;
    for (int held : held_) {
        struct stat st {};
        // Files whose fstat fails are skipped, so the result can be shorter than held_.
        if (fstat(held, &st) == 0) sizes.push_back(static_cast<int64_t>(st.st_size));
    }
    return sizes;
}

std::vector<std::string> downloadsAmong(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& name : names) {
        if (name.rfind(".download-", 0) == 0) found.push_back(name);
    }
    return found;
}

}  // namespace lumora::test
