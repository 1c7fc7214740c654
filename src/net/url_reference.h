// Reading request URLs with libcurl's URL parser: the scheme and host of a
// target, and the absolute form of a redirect's Location.
#pragma once

#include <string>

#include "base/error.h"

namespace lumora::net {

struct UrlTarget {
    std::string scheme;  // lower case
    std::string host;    // as written in the URL (an IPv6 address keeps its brackets)
};

Outcome<UrlTarget> urlTarget(const std::string& url);

// `location` resolved against `base` (RFC 3986 reference resolution). An
// absolute location replaces the base whole; characters a URL may not hold
// (spaces, bytes above 0x7F) are percent-encoded as browsers do.
Outcome<std::string> resolveLocation(const std::string& base, const std::string& location);

}  // namespace lumora::net
