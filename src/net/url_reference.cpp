/*
 * Wraps libcurl's URL parser: each call checks that the library loaded, creates a URL handle owned
 * by a unique_ptr, parses, and reads the parts it needs. Every string libcurl returns is taken
 * over by CurlText at once, so it is released through curl_free on each path.
 */
#include "net/url_reference.h"

#include "net/curl_library.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace lumora::net {

namespace {

// libcurl's entry points; valid once unusable() has returned no error.
const CurlLibrary& lib() { return *curlLibrary(); }

// Must succeed before lib() is used in this file, since lib() dereferences the loaded table.
Error unusable() {
    std::string why;
    if (curlLibrary(&why) == nullptr) return Error::failure("the URL parser could not be loaded: " + why);
    return {};
}

struct UrlDeleter {
    void operator()(CURLU* url) const { lib().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct TextDeleter {
    void operator()(char* text) const { lib().free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

// Takes ownership before checking the result, so text is freed even on failure; a success that
// yields no text also counts as failure.
Outcome<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    CURLUcode rc = lib().url_get(url, which, &raw, 0);
    CurlText text(raw);
    if (rc != CURLUE_OK || !text) return Error::failure(lib().url_strerror(rc));
    return std::string(text.get());
}

}  // namespace

Outcome<UrlTarget> urlTarget(const std::string& url) {
    if (Error error = unusable()) return error;
    UrlHandle handle(lib().url());
    if (!handle) return Error::failure("out of memory");
    // Accepts schemes this libcurl build cannot fetch, so parsing does not depend on the build.
    CURLUcode rc = lib().url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return Error::failure(lib().url_strerror(rc));
    Outcome<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    if (!scheme.ok()) return scheme.error;
    Outcome<std::string> host = part(handle.get(), CURLUPART_HOST);
    if (!host.ok()) return host.error;
    UrlTarget target{std::move(scheme.value), std::move(host.value)};
    std::transform(target.scheme.begin(), target.scheme.end(), target.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return target;
}

Outcome<std::string> resolveLocation(const std::string& base, const std::string& location) {
    if (Error error = unusable()) return error;
    UrlHandle handle(lib().url());
    if (!handle) return Error::failure("out of memory");
    CURLUcode rc = lib().url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return Error::failure(lib().url_strerror(rc));
    rc = lib().url_set(handle.get(), CURLUPART_URL, location.c_str(),
                      CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) return Error::failure(lib().url_strerror(rc));
    return part(handle.get(), CURLUPART_URL);
}

}  // namespace lumora::net
