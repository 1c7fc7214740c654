/*
 * Starts a child with posix_spawnp and tracks it until it is reaped. The constructor builds argv
 * and an environment in which the caller's entries override inherited ones. It then sets up file
 * actions that give the child /dev/null as input and route its output and error streams as each
 * Output asks. ended, wait and kill all finish through reaped, which records the exit code and
 * signal and sets the pid to -1, so later calls see a finished process.
 */
#include "spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// The process's own environment, which is read to build the child's; POSIX leaves declaring it to
// the program.
extern char** environ;

namespace lumora::test {

namespace {

// The part before the first '='; an entry with no '=' is taken whole, because npos makes substr
// run to the end.
std::string entryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The current environment with `extra` on top: an entry of `extra` replaces
// the current one of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    // Example: with PATH=/bin inherited and extra {"PATH=/x", "A=1"}, the inherited PATH is
    // dropped and the list ends with PATH=/x, A=1; extra entries go last in their given order, and
    // duplicates within extra are all kept.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entryName(entry);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string& o) { return entryName(o) == name; });
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Pointers into `strings`, plus the null terminator that argv and envp need; they stay valid only
// while `strings` lives unchanged, so both string vectors must outlive the spawn call.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the file-actions object so it is destroyed on every path, including the throw after a
// failed spawn; the child applies the actions in the order they were added.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int target, const char* path, int flags, mode_t mode) {
        posix_spawn_file_actions_addopen(&actions_, target, path, flags, mode);
    }
    void dup(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

SpawnedProgram::SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const Output& out, const Output& err) {
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointersTo(argStrings);
    std::vector<std::string> envStrings = childEnvironment(env);
    std::vector<char*> envp = pointersTo(envStrings);

    FileActions actions;
    // Standard input always comes from /dev/null, so a child that reads it sees end of input at
    // once.
    actions.open(0, "/dev/null", O_RDONLY, 0);
    const auto redirect = [&actions](int target, const Output& output) {
        switch (output.kind_) {
            case Output::Kind::discarded: actions.open(target, "/dev/null", O_WRONLY, 0); break;
            case Output::Kind::file:
                actions.open(target, output.path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case Output::Kind::descriptor: actions.dup(output.fd_, target); break;
            case Output::Kind::standardOutput: actions.dup(1, target); break;  // after its redirection
        }
    };
    // Standard output is set up before standard error because standardOutput duplicates descriptor
    // 1 in the child, which must already point at its target; e.g. out=file(p),
    // err=standardOutput() sends both streams into p.
    redirect(1, out);
    redirect(2, err);
    // posix_spawnp reports failure through its return value, not errno, so rc is what goes to
    // strerror; the null attribute pointer keeps the default spawn attributes.
    const int rc = posix_spawnp(&pid_, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

SpawnedProgram::~SpawnedProgram() { kill(); }

bool SpawnedProgram::ended() {
    if (pid_ < 0) return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; that result and any error both count
    // as not ended.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped(status);
    return true;
}

int SpawnedProgram::wait() {
    // Loops because EINTR interrupts waitpid without reaping; any other error gives up and leaves
    // exitCode_ at its earlier value, which is -1 unless it was set before.
    while (pid_ >= 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, 0);
        if (done == pid_) {
            reaped(status);
        } else if (done < 0 && errno != EINTR) {
            pid_ = -1;  // not ours to wait for; nothing more to learn
        }
    }
    return exitCode_;
}

bool SpawnedProgram::kill() {
    if (pid_ < 0) return false;  // it ended before
    ::kill(pid_, SIGKILL);
    // Reaping right after the signal leaves no zombie; the result is false when the child had
    // already exited on its own before SIGKILL arrived.
    wait();
    return signal_ == SIGKILL;
}

void SpawnedProgram::reaped(int status) {
    // Only one of the two carries a real value: a normal exit leaves signal_ at 0, and a signal
    // leaves exitCode_ at -1.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid_ = -1;
}

}  // namespace lumora::test
