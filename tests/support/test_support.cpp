/*
 * Implements the shared test helpers on top of POSIX calls. Scratch directories come from mkdtemp
 * and are torn down by removeTree, which also backs TempDir's destructor. runProgram builds on
 * SpawnedProgram: it hands the child the write ends of two pipes, drains both read ends to end of
 * file, and only then reaps the child. decodeResult turns the key-tab-value lines that programs
 * write into a map.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace lumora::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; e.g. TMPDIR=/var/t gives the pattern
    // /var/t/lumora-test-XXXXXX.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumora-test-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() { removeTree(path_); }

void removeTree(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is unlinked itself and its target is left
    // alone; a missing path is skipped without complaint.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Restores owner permissions first, so a directory that a test made unreadable or
        // read-only can still be listed and emptied; failures of these calls are ignored.
        chmod(path.c_str(), 0700);
        for (const auto& name : listDir(path)) removeTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the bytes unchanged, and copying the stream buffer reads up to end of
    // file.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked again after writing, because the open can succeed while the write itself fails.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    struct stat st {};
    // Uses lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A missing or unreadable directory gives an empty list, not an error.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes results comparable from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// LUMORA_TEST_SOURCE_DIR must be defined at compile time; e.g. sourcePath("a/b") gives that
// directory followed by /a/b.
std::string sourcePath(const std::string& relative) { return std::string(LUMORA_TEST_SOURCE_DIR) + "/" + relative; }

namespace {

// Reads both pipes together so the child never blocks on a full error pipe while only the output
// pipe is being read, or the other way round. Each pipe leaves the poll set at end of file or on a
// read error other than EINTR; the loop ends when both have left, or when poll itself fails.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are handled too, because a closed write end may report only a
            // hang-up; the read then returns 0 to mark the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps these pipe ends out of the child; the copies that the spawn duplicates onto
    // descriptors 1 and 2 do not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    std::optional<SpawnedProgram> child;
    try {
        child.emplace(program, args, env, Output::descriptor(outPipe[1]), Output::descriptor(errPipe[1]));
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        throw;
    }
    // The parent must drop its write ends, or the read ends would never reach end of file and
    // drain would block for good.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    drain(outPipe[0], errPipe[0], result.out, result.err);
    close(outPipe[0]);
    close(errPipe[0]);
    // Waiting only after the drain matters: waiting first could deadlock on a child that is
    // blocked writing to a full pipe.
    result.exitCode = child->wait();
    result.signal = child->signal();
    return result;
}

SleepingProcess::SleepingProcess() : SpawnedProgram("sleep", {"600"}) {}

int64_t endedPid() {
    SleepingProcess p;
    int64_t pid = p.pid();
    // Kills and reaps the child, so the pid no longer names it.
    p.stop();
    return pid;
}

std::map<std::string, std::string> decodeResult(const std::string& bytes) {
    std::map<std::string, std::string> result;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Every line, including the last, must end with LF; empty input gives an empty map.
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) throw std::runtime_error("result line without line feed");
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        // Only the first tab separates; any later tabs belong to the value, and the key may be
        // empty.
        size_t tab = line.find('\t');
        if (tab == std::string::npos) throw std::runtime_error("result line without tab");
        std::string value;
        for (size_t i = tab + 1; i < line.size(); ++i) {
            char c = line[i];
            // '+' stands for a space, and '%' followed by two hex digits stands for one byte; e.g.
            // the line "path<TAB>a+b%2Fc" gives path = "a b/c", while a '%' without two following
            // characters is kept as it is.
            if (c == '+') {
                value += ' ';
            } else if (c == '%' && i + 2 < line.size() + 0 && i + 2 <= line.size() - 1) {
                value += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += c;
            }
        }
        std::string key = line.substr(0, tab);
        // A repeated key is an error rather than letting the later line win.
        if (result.count(key)) throw std::runtime_error("duplicate key " + key);
        result[key] = value;
    }
    return result;
}

}  // namespace lumora::test
