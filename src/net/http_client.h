// The HTTPS transport: one GET per call with an overall deadline, redirects
// followed hop by hop under a caller-supplied hook, and the response handed
// over as a head (status, announced length) followed by the body in blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace lumora::net {

// The largest block of body bytes that one onBody call receives.
inline constexpr size_t kMaxBodyBlock = 131072;

// Without a hook, a call follows at most this many redirects.
inline constexpr size_t kDefaultRedirectLimit = 10;

struct ResponseHead {
    long status = 0;
    int64_t announcedLength = -1;  // -1 when the response announces none
};

// Consulted before each redirect is followed (never for the first request of
// a call): the new URL and the URLs already requested in this call, oldest
// first. An Error refuses the redirect and ends the call.
using RedirectHook = std::function<Error(const std::string& url, const std::vector<std::string>& earlier)>;

using HeadHandler = std::function<Error(const ResponseHead& head)>;
using BodyHandler = std::function<Error(const char* data, size_t size, bool* stop)>;

// A copyable value: copy it and change `timeout` for a call with a shorter
// limit. Requests are plain GETs with verified TLS (system roots, or the files
// named by SSL_CERT_FILE / SSL_CERT_DIR), HTTP/2 when offered, no cookies, no
// compression, no headers of ours, and proxies from HTTPS_PROXY / HTTP_PROXY /
// NO_PROXY (upper case first, then lower case); loopback hosts never use a
// proxy.
class Client {
public:
    // One overall limit per call: connecting, every redirect hop, the head
    // and the whole body.
    std::chrono::nanoseconds timeout{std::chrono::seconds(900)};

    // When empty, redirects are followed up to kDefaultRedirectLimit times;
    // when set, the hook alone decides.
    RedirectHook redirectHook;

    // One GET of `url`. `onHead` is called exactly once with the final
    // response's head, before any body byte; an Error from it ends the call
    // and is returned unchanged. `onBody` then receives the body in order, in
    // blocks of at most kMaxBodyBlock bytes; an Error from it is returned
    // unchanged, and setting *stop ends the reading early without failure.
    // Transport failures (connection, TLS, time-out, truncated body, refused
    // or broken redirect) come back as an Error naming the URL.
    Error get(const std::string& url, const HeadHandler& onHead, const BodyHandler& onBody) const;
};

}  // namespace lumora::net
