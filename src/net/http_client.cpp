/*
 * Performs one GET per Client::get call by driving a single libcurl easy handle through a loop of
 * hops, with libcurl's own redirect following switched off so that every redirect passes through
 * resolveLocation and then the hook or the default limit. Each hop builds a Hop record that both
 * callbacks share: onHeaderLine collects Location and, at the end of each head, decides whether
 * the hop is a redirect or the final response, while onBodyBytes hands the body over in blocks.
 * After easy_perform returns, get reads the Hop and the CURLcode to decide the outcome. lib() may
 * only be used after curlLibrary has succeeded, which get checks first.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "net/curl_library.h"
#include "net/proxy_choice.h"
#include "net/url_reference.h"

namespace lumora::net {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's entry points; valid once Client::get has loaded the library.
const CurlLibrary& lib() { return *curlLibrary(); }

// Lets unique_ptr release the handle through the loaded library; handles are only created after
// loading succeeded, so lib() is valid here.
struct EasyDeleter {
    void operator()(CURL* easy) const { lib().easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A hop counts as a redirect only for these statuses and only when its head carried a Location;
// any other 3xx goes to the caller as the final response.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Lower-cases ASCII in `a` only, so `b` must already be lower case and exactly `size` long:
// "Location" matches "location", but "Loc" and "Locations" do not.
bool asciiEqualNoCase(const char* a, size_t size, const char* b) {
    for (size_t i = 0; i < size; ++i) {
        if (b[i] == '\0') return false;
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return b[size] == '\0';
}

// Strips spaces, tabs, CR and LF at both ends: " /next\r\n" gives "/next"; an all-blank value
// gives an empty string.
std::string trimmed(const char* data, size_t size) {
    size_t begin = 0;
    size_t end = size;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(data[begin])) ++begin;
    while (end > begin && blank(data[end - 1])) --end;
    return std::string(data + begin, end - begin);
}

// What the callbacks learn and decide during one hop.
struct Hop {
    CURL* easy = nullptr;
    const HeadHandler* onHead = nullptr;
    const BodyHandler* onBody = nullptr;
    // Cleared at each status line, so a Location in an interim 1xx head does not carry over into
    // the real head.
    std::string location;                   // Location of the response being read
    std::optional<std::string> redirectTo;  // set when this hop ended in a redirect
    // Set before the head handler runs, so the head is offered at most once per hop even when the
    // handler fails.
    bool headDelivered = false;
    bool stopped = false;  // the body handler asked to stop
    Error handlerError;    // returned by a handler; ends the call unchanged
};

// A length libcurl cannot report, or reports as negative (unknown), becomes -1. Returns false when
// onHead returned an Error, which stays in hop.handlerError for get to return.
bool deliverHead(Hop& hop) {
    ResponseHead head;
    lib().easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    if (lib().easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        length = -1;
    }
    head.announcedLength = static_cast<int64_t>(length);
    hop.headDelivered = true;
    hop.handlerError = (*hop.onHead)(head);
    return !hop.handlerError;
}

// Called once per header line, including the status line and the blank line
// that ends each head (interim 1xx heads included).
size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
    // `context` is the Hop that setHopOptions registered as CURLOPT_HEADERDATA for this hop.
    Hop& hop = *static_cast<Hop*>(context);
    const size_t length = size * count;
    if (hop.headDelivered) return length;  // trailers after the body
    try {
        if (length >= 5 && std::equal(data, data + 5, "HTTP/")) {
            hop.location.clear();
            return length;
        }
        // A line of only CR/LF ends a head; only here is the response code known for the whole
        // head.
        if (std::all_of(data, data + length, [](char c) { return c == '\r' || c == '\n'; })) {
            long status = 0;
            lib().easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) return length;  // interim head; the real one follows
            if (isRedirectStatus(status) && !hop.location.empty()) {
                hop.redirectTo = hop.location;
                // Returning fewer bytes than given makes libcurl abort with a write error; get
                // looks at redirectTo before the CURLcode, so this abort is not reported as a
                // failure.
                return 0;  // the redirect's own body is of no interest
            }
            // Delivering here puts onHead before any body byte and also covers responses with an
            // empty body; 0 aborts the transfer when onHead fails.
            return deliverHead(hop) ? length : 0;
        }
        const char* colon = std::find(data, data + length, ':');
        // Only the first Location header of a head is kept.
        if (colon != data + length && asciiEqualNoCase(data, static_cast<size_t>(colon - data), "location") &&
            hop.location.empty()) {
            hop.location = trimmed(colon + 1, static_cast<size_t>(data + length - colon - 1));
        }
        return length;
    } catch (...) {
        hop.handlerError = Error::failure("response head handling failed");
        return 0;
    }
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* context) {
    Hop& hop = *static_cast<Hop*>(context);
    const size_t length = size * count;
    try {
        // Delivers the head first if it has not been delivered yet, keeping onHead ahead of the
        // first body byte.
        if (!hop.headDelivered && !deliverHead(hop)) return CURL_WRITEFUNC_ERROR;
        // After the caller asked to stop, any further data is refused.
        if (hop.stopped) return CURL_WRITEFUNC_ERROR;
        for (size_t offset = 0; offset < length;) {
            // Splits large chunks: 300,000 bytes at once reach onBody as 131072, 131072 and 37856.
            const size_t block = std::min(kMaxBodyBlock, length - offset);
            bool stop = false;
            hop.handlerError = (*hop.onBody)(data + offset, block, &stop);
            if (hop.handlerError) return CURL_WRITEFUNC_ERROR;
            if (stop) {
                hop.stopped = true;
                // The abort looks like a write failure to libcurl, but get checks `stopped` before
                // the CURLcode and returns success.
                return CURL_WRITEFUNC_ERROR;
            }
            offset += block;
        }
        return length;
    } catch (...) {
        hop.handlerError = Error::failure("response body handling failed");
        return CURL_WRITEFUNC_ERROR;
    }
}

Error requestFailure(const std::string& url, const std::string& reason) {
    return Error::failure("GET " + url + ": " + reason);
}

// Prefers the detailed text libcurl wrote into the error buffer, without trailing line breaks, and
// falls back to the code's generic text when the buffer is empty.
std::string curlReason(CURLcode code, const char* errorText) {
    std::string reason = errorText;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    if (reason.empty()) reason = lib().easy_strerror(code);
    return reason;
}

// Options that stay the same for every hop of a call.
bool setCallOptions(CURL* easy, char* errorText) {
    // Every option is attempted even after one fails; `ok` ends true only if all succeeded.
    // errorText must stay valid while the handle performs, which get's local array does.
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(lib().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
    set(lib().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(lib().easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    set(lib().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    set(lib().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(lib().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(lib().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
    set(lib().easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kMaxBodyBlock)));
    set(lib().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(lib().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    set(lib().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(lib().easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine));
    set(lib().easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyBytes));
    // Trust anchors follow the OpenSSL convention: SSL_CERT_FILE and
    // SSL_CERT_DIR replace the system's bundle and directory.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
        set(lib().easy_setopt(easy, CURLOPT_CAINFO, file));
    }
    // Like SSL_CERT_FILE, an empty value counts as unset and leaves libcurl's default.
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
        set(lib().easy_setopt(easy, CURLOPT_CAPATH, dir));
    }
    return ok;
}

// The proxy is chosen per hop because a redirect may change scheme or host. An unparsable URL
// leaves empty strings, and an empty CURLOPT_PROXY makes libcurl connect directly instead of
// reading the environment itself.
bool setHopOptions(CURL* easy, const std::string& url, Hop& hop, Clock::duration remaining) {
    ProxyChoice proxy;
    if (Outcome<UrlTarget> target = urlTarget(url); target.ok()) {
        proxy = chooseProxy(target.value.scheme, target.value.host, processEnvironment());
    }
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    // Rounds the remaining time up and keeps it between 1 and the largest 32-bit value, so 0.3 ms
    // becomes 1 ms rather than 0, which libcurl would read as no limit.
    long limit = static_cast<long>(std::clamp<decltype(millis)>(millis, 1, 0x7fffffff));
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(lib().easy_setopt(easy, CURLOPT_URL, url.c_str()));
    set(lib().easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str()));
    set(lib().easy_setopt(easy, CURLOPT_NOPROXY, proxy.noProxy.c_str()));
    set(lib().easy_setopt(easy, CURLOPT_TIMEOUT_MS, limit));
    set(lib().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit));
    set(lib().easy_setopt(easy, CURLOPT_HEADERDATA, &hop));
    set(lib().easy_setopt(easy, CURLOPT_WRITEDATA, &hop));
    return ok;
}

}  // namespace

Error Client::get(const std::string& url, const HeadHandler& onHead, const BodyHandler& onBody) const {
    // The deadline starts before the library is loaded, so loading time counts against the limit.
    const Clock::time_point start = Clock::now();
    // A limit beyond ten years means none; capping it keeps the arithmetic in range.
    const auto limit = std::min<std::chrono::nanoseconds>(timeout, std::chrono::hours(24 * 366 * 10));
    const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(limit);
    std::string unavailable;
    if (curlLibrary(&unavailable) == nullptr) {
        return requestFailure(url, "the HTTP library could not be initialised: " + unavailable);
    }
    EasyHandle easy(lib().easy_init());
    if (!easy) return requestFailure(url, "the HTTP library could not start a request");
    char errorText[CURL_ERROR_SIZE] = {};
    if (!setCallOptions(easy.get(), errorText)) {
        return requestFailure(url, "the HTTP library refused its settings");
    }

    // The URLs already requested in this call, oldest first, as the hook receives them.
    std::vector<std::string> earlier;
    std::string current = url;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            return requestFailure(current, "operation timed out after " + std::to_string(spent) + " milliseconds");
        }
        Hop hop;
        hop.easy = easy.get();
        hop.onHead = &onHead;
        hop.onBody = &onBody;
        if (!setHopOptions(easy.get(), current, hop, deadline - now)) {
            return requestFailure(current, "the HTTP library refused its settings");
        }
        // Cleared so a failure is never reported with an earlier hop's text.
        errorText[0] = '\0';
        const CURLcode code = lib().easy_perform(easy.get());
        // The order matters: the caller's own Error is returned unchanged, then a requested stop
        // and then a redirect are handled before the CURLcode, since each of them ends the
        // transfer with a libcurl error.
        if (hop.handlerError) return hop.handlerError;
        if (hop.stopped) return {};
        if (hop.redirectTo) {
            // A relative Location is resolved against the URL that returned it.
            Outcome<std::string> next = resolveLocation(current, *hop.redirectTo);
            if (!next.ok()) {
                return requestFailure(current, "invalid redirect location \"" + *hop.redirectTo + "\": " +
                                                   next.error.message());
            }
            // Added before the hook runs, so `earlier` includes the URL that sent this redirect.
            earlier.push_back(current);
            if (redirectHook) {
                if (Error refused = redirectHook(next.value, earlier)) {
                    return requestFailure(next.value, refused.message());
                }
            } else if (earlier.size() > kDefaultRedirectLimit) {
                return requestFailure(next.value,
                                      "stopped after " + std::to_string(kDefaultRedirectLimit) + " redirects");
            }
            current = std::move(next.value);
            continue;
        }
        if (code != CURLE_OK) return requestFailure(current, curlReason(code, errorText));
        // Ensures onHead runs exactly once even when neither callback delivered the head.
        if (!hop.headDelivered && !deliverHead(hop)) return hop.handlerError;
        return {};
    }
}

}  // namespace lumora::net
