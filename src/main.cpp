// Process entry: one request per process. A failure's text goes to standard
// error and the process ends with exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/run.h"

int main(int argc, char** argv) {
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
