// The process probe on POSIX. A process that exists but may not be signalled
// counts as running; one that has ended but is not yet reaped (a zombie)
// counts as ended.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/filesystem.h"

namespace lumora::platform {

namespace {

// 'Z' or 'X' in /proc/<pid>/stat: ended. Where /proc cannot tell, assume
// the process runs.
bool endedButNotReaped(int64_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* stat = std::fopen(path.c_str(), "re");
    if (!stat) return false;
    char buffer[512];
    size_t n = std::fread(buffer, 1, sizeof buffer, stat);
    std::fclose(stat);
    std::string text(buffer, n);
    // The command name is in parentheses and may itself hold ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

bool alive(int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
    return !endedButNotReaped(pid);
}

}  // namespace lumora::platform
