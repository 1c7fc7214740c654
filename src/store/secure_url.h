// The URL policy for every address the updater fetches: the feed, a
// release's archive and each redirect target.
#pragma once

#include <string_view>

#include "base/error.h"

namespace lumora {

// Accepts an absolute URL whose scheme is "https" (or "http" when allowHTTP
// is set; the scheme is compared without regard to case), which has a
// non-empty host after "//", no user information (no "@" anywhere in the
// authority, even with an empty user name) and no fragment beyond a bare
// "#". Every refusal, including text that does not parse, gives the one
// message "update URL must use HTTPS without credentials or fragments".
//
// The parser is our own strict reading of RFC 3986:
//  - any control character, space, DEL or non-ASCII byte refuses the URL,
//    and so does a "%" not followed by two hexadecimal digits, anywhere;
//  - the host is a registered name or IPv4 address (unreserved characters,
//    sub-delimiters, and percent escapes of non-ASCII bytes only), or an IP
//    literal in brackets: an IPv6 address (zone identifiers are refused) or
//    an IPvFuture literal such as "[v1.x]";
//  - the port, when a ":" follows the host, is digits only and at most
//    65535; an empty port ("host:") is allowed, as RFC 3986 allows it;
//  - path characters are those RFC 3986 allows in a path; the query also
//    accepts "[" and "]", which real query strings carry; characters RFC
//    3986 never allows raw (such as < > " { } | \ ^ `) are refused.
// The URL is not rewritten; callers keep using the text as given.
Error secureURL(std::string_view text, bool allowHTTP);

}  // namespace lumora
