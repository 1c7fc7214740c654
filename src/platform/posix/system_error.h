// Turns an errno value into the program's failure value.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

namespace lumora::platform {

// "<op> <path>: <system text>"; a missing file or directory gives the
// not-found kind.
inline Error systemError(const char* op, const std::string& path, int err) {
    std::string message = std::string(op) + " " + path + ": " + std::strerror(err);
    return err == ENOENT ? Error::notFound(std::move(message)) : Error::failure(std::move(message));
}

// True when the path cannot be handed to the system (it holds a NUL byte).
inline bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace lumora::platform
