// Process entry: one request per process. A failure's text goes to standard
// error and the process ends with exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/run.h"

// Sanitizer builds end the normal way, so that leak checking runs at exit.
#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_FULL_TEARDOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define LUMORA_FULL_TEARDOWN 1
#endif
#endif

namespace {

int serveRequest(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    lumora::Error error = lumora::run(args);
    if (error) {
        std::fputs(error.message().c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = serveRequest(argc, argv);
#ifndef LUMORA_FULL_TEARDOWN
    // When the request returns, its answer is on the device, every file is
    // closed or left to the system to close, and the busy lock is released.
    // Nothing is left to do but the libraries' own teardown (the TLS and
    // HTTP libraries and their dozens of dependencies), which the game would
    // wait for: about 2 ms of every check. The process ends at once instead.
    std::fflush(nullptr);
    std::_Exit(status);
#else
    return status;
#endif
}
