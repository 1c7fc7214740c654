// A program started without waiting for it: the tests can watch it, wait
// for its end, or kill it at a chosen moment. Running a program to its end
// and the stand-in game window are built on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

// Where one output stream of a started program goes.
class Output {
public:
    // Thrown away (/dev/null).
    static Output discarded() { return Output(Kind::discarded, {}, -1); }
    // Into this file, created or truncated (owner read and write only).
    static Output file(const std::string& path) { return Output(Kind::file, path, -1); }
    // Into a copy of one of this process's descriptors (a pipe, an open file).
    static Output descriptor(int fd) { return Output(Kind::descriptor, {}, fd); }
    // For standard error: wherever standard output goes.
    static Output standardOutput() { return Output(Kind::standardOutput, {}, -1); }

private:
    friend class SpawnedProgram;
    enum class Kind { discarded, file, descriptor, standardOutput };
    Output(Kind kind, std::string path, int fd) : kind_(kind), path_(std::move(path)), fd_(fd) {}

    Kind kind_;
    std::string path_;
    int fd_;
};

class SpawnedProgram {
public:
    // Starts `program` (a name without a slash is looked up in PATH) with
    // `args` (argv[0] is added) and the current environment, in which the
    // `env` entries ("NAME=value") replace those of the same name. Standard
    // input reads /dev/null. Throws when the program cannot be started.
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, const Output& out = Output::discarded(),
                   const Output& err = Output::discarded());
    // Kills the process if it still runs.
    ~SpawnedProgram();
    SpawnedProgram(SpawnedProgram&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), exitCode_(other.exitCode_), signal_(other.signal_) {}
    SpawnedProgram& operator=(SpawnedProgram&&) = delete;

    // The process id; -1 once the process has ended and was reaped.
    pid_t pid() const { return pid_; }
    // True once the process has ended (it is then reaped).
    bool ended();
    // Waits for the end; the exit status, or -1 when a signal ended it.
    int wait();
    // Sends SIGKILL unless the process has already ended, and reaps it;
    // true when that signal ended it.
    bool kill();
    // The signal that ended the process, or 0.
    int signal() const { return signal_; }

private:
    void reaped(int status);

    pid_t pid_ = -1;
    int exitCode_ = -1;
    int signal_ = 0;
};

}  // namespace lumora::test
