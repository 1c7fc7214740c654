/*
 * Loads libcurl at run time with dlopen, fills the CurlLibrary table by looking up each entry
 * point by name, and calls curl_global_init once. curlLibrary keeps the outcome in a
 * function-local static, so the load happens at most once per process and a failure is remembered
 * and reported again to each later caller.
 */
#include "net/curl_library.h"

#include <dlfcn.h>

namespace lumora::net {

namespace {

// The shared object name of libcurl's stable ABI (versions 7 and 8).
constexpr const char* kSoname = "libcurl.so.4";

// The single outcome of loading: the entry-point table, whether it may be used, and the reason
// when not.
struct Loaded {
    CurlLibrary library{};
    bool ready = false;
    std::string failure;
};

template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer& target, std::string& failure) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        // The missing symbol's name becomes the failure text.
        failure = std::string("libcurl lacks ") + name;
        return false;
    }
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    target = reinterpret_cast<Pointer>(symbol);
    return true;
}

Loaded load() {
    Loaded loaded;
    // RTLD_LOCAL keeps libcurl's symbols out of the global namespace, so libraries loaded later do
    // not bind to them.
    void* handle = ::dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        loaded.failure = reason != nullptr ? reason : "cannot load libcurl";
        return loaded;
    }
    // The library stays loaded until the process ends.
    CurlLibrary& l = loaded.library;
    std::string& f = loaded.failure;
    CURLcode (*globalInit)(long flags) = nullptr;
    // The && chain stops at the first missing symbol, leaving its name in `failure`;
    // curl_global_init is needed only here, so it is not kept in the table.
    const bool complete =
        resolve(handle, "curl_global_init", globalInit, f) && resolve(handle, "curl_easy_init", l.easy_init, f) &&
        resolve(handle, "curl_easy_cleanup", l.easy_cleanup, f) &&
        resolve(handle, "curl_easy_setopt", l.easy_setopt, f) &&
        resolve(handle, "curl_easy_getinfo", l.easy_getinfo, f) &&
        resolve(handle, "curl_easy_perform", l.easy_perform, f) &&
        resolve(handle, "curl_easy_strerror", l.easy_strerror, f) && resolve(handle, "curl_url", l.url, f) &&
        resolve(handle, "curl_url_cleanup", l.url_cleanup, f) && resolve(handle, "curl_url_set", l.url_set, f) &&
        resolve(handle, "curl_url_get", l.url_get, f) && resolve(handle, "curl_url_strerror", l.url_strerror, f) &&
        resolve(handle, "curl_free", l.free, f);
    if (!complete) return loaded;
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.failure = "libcurl could not be initialised";
        return loaded;
    }
    // Only a full table plus a successful global initialisation makes the library usable.
    loaded.ready = true;
    return loaded;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string* why) {
    // Initialised once, on the first call; later calls, including failed ones, only read it.
    static const Loaded loaded = load();
    if (!loaded.ready) {
        if (why != nullptr) *why = loaded.failure;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace lumora::net
