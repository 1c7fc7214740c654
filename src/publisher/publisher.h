// The publisher commands "keygen" and "sign", run by hand on the
// publisher's own machine. They touch no update store.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace lumora {

// Runs `command` ("keygen" or "sign") with its unparsed arguments.
Error publisher(const std::string& command, const std::vector<std::string>& args);

}  // namespace lumora
