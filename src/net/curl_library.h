// libcurl, mapped into the process when the first request or URL needs it.
// Linking it at start-up would map libcurl and the dozens of libraries it
// depends on (TLS, Kerberos, LDAP, IDN, ...) in every process, which costs
// far more than a whole `boot`; only `check` and `stage` ever use it.
#pragma once

#include <curl/curl.h>

#include <string>

namespace lumora::net {

// The libcurl entry points the client uses, with libcurl's own signatures.
struct CurlLibrary {
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* easy);
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL* easy);
    const char* (*easy_strerror)(CURLcode code);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU* url);
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
    const char* (*url_strerror)(CURLUcode code);
    void (*free)(void* pointer);
};

// The library, loaded and globally initialised once per process on the
// first call. nullptr when it cannot be loaded or initialised; `why` (when
// given) then receives the reason.
const CurlLibrary* curlLibrary(std::string* why = nullptr);

}  // namespace lumora::net
