// The dispatcher: serves exactly one request per process.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace lumora {

// Serves the request named by the arguments after the program name.
Error run(const std::vector<std::string>& args);

}  // namespace lumora
