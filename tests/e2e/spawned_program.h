// The test program started without waiting for it, as the game starts it:
// standard error goes to a file so that many can run side by side.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace lumora::test {

class SpawnedProgram {
public:
    // Starts the test program with `args`, trusting the CA in `caFile`;
    // standard error is written to `errFile`.
    SpawnedProgram(const std::vector<std::string>& args, const std::string& caFile, const std::string& errFile) {
        std::vector<std::string> argStrings{LUMORA_TEST_BINARY};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "SSL_CERT_FILE=", 14) != 0) envStrings.emplace_back(*e);
        }
        envStrings.push_back("SSL_CERT_FILE=" + caFile);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&pid_, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error(std::string("cannot start the program: ") + std::strerror(rc));
    }
    ~SpawnedProgram() { kill(); }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    // True once the process has ended (and was reaped).
    bool ended() {
        if (pid_ < 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped(status);
            return true;
        }
        return false;
    }
    // Waits for the end; the exit status, or -1 when a signal ended it.
    int wait() {
        while (pid_ >= 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, 0);
            if (done == pid_) {
                reaped(status);
            } else if (done < 0 && errno != EINTR) {
                pid_ = -1;
            }
        }
        return exitCode_;
    }

    // Ends the process at once (if it still runs) and reaps it.
    void kill() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    void reaped(int status) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace lumora::test
