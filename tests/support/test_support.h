// Helpers shared by the tests: scratch directories, whole-file access,
// running the built programs and reading their result files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spawned_program.h"

namespace lumora::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Names in a directory (no "." or ".."), sorted.
std::vector<std::string> listDir(const std::string& path);
void removeTree(const std::string& path);

// Path of a file in the source tree's tests folder.
std::string sourcePath(const std::string& relative);

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs a program to its end with the given arguments (argv[0] is added) and
// extra environment entries ("NAME=value") on top of the current environment.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

// Starts a long-lived child that just sleeps; stands in for a game window.
class SleepingProcess : public SpawnedProgram {
public:
    SleepingProcess();
    // Ends the process and reaps it.
    void stop() { kill(); }
};

// A process id that belongs to no running process.
int64_t endedPid();

// Decodes a result or progress file (key TAB escaped-value LF per line).
std::map<std::string, std::string> decodeResult(const std::string& bytes);

}  // namespace lumora::test
