// The flag parser on arbitrary argument lists (split on NUL bytes), with the
// flags of the game operations: never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "flags/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    lumora::FlagSet set("updater");
    set.text("root", "LÖVE save directory");
    set.text("job", "result token");
    set.integer("pid", "game process ID");
    set.integer("sequence", "running release sequence");
    std::ostringstream diagnostics;
    const lumora::Error error = set.parse(args, diagnostics);
    // A failure always explains itself on the stream; success says nothing.
    if (error && diagnostics.str().empty()) std::abort();
    if (!error && !diagnostics.str().empty()) std::abort();
    (void)set.textValue("root");
    (void)set.integerValue("pid");
    return 0;
}
