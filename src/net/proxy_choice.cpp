/*
 * Picks a request's proxy from environment variables read through an EnvLookup, so callers can
 * pass the process environment or a lookup of their own. chooseProxy rules out loopback hosts
 * first, then reads the variable for the scheme, and reads the exception list only when a proxy
 * was found.
 */
#include "net/proxy_choice.h"

#include <cctype>
#include <cstdlib>

namespace lumora::net {

namespace {

// An empty value counts as unset: with HTTPS_PROXY="" and https_proxy="p:3128" the result is
// "p:3128".
std::string firstSet(const EnvLookup& env, const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = env(name);
        if (value && *value) return value;
    }
    return {};
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A dotted IPv4 address of four decimal parts, each 0 to 255, whose first
// part is 127.
bool isLoopbackV4(const std::string& host) {
    int parts = 0;
    size_t pos = 0;
    int first = -1;
    while (parts < 4) {
        size_t end = pos;
        int value = 0;
        while (end < host.size() && end - pos < 4 && std::isdigit(static_cast<unsigned char>(host[end]))) {
            value = value * 10 + (host[end] - '0');
            ++end;
        }
        if (end == pos || end - pos > 3 || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (parts < 4) {
            if (end >= host.size() || host[end] != '.') return false;
            pos = end + 1;
        } else if (end != host.size()) {
            return false;
        }
    }
    return first == 127;
}

bool isLoopback(const std::string& host) {
    std::string name = lowered(host);
    // Compared in lower case; the bracketed form matches because UrlTarget keeps an IPv6 host's
    // brackets.
    return name == "localhost" || name == "[::1]" || isLoopbackV4(name);
}

}  // namespace

EnvLookup processEnvironment() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

ProxyChoice chooseProxy(const std::string& scheme, const std::string& host, const EnvLookup& env) {
    ProxyChoice choice;
    // An empty choice means a direct connection.
    if (isLoopback(host)) return choice;
    if (scheme == "https") {
        choice.proxy = firstSet(env, "HTTPS_PROXY", "https_proxy");
    } else if (scheme == "http") {
        choice.proxy = firstSet(env, "HTTP_PROXY", "http_proxy");
    }
    // Without a proxy the exception list has nothing to apply to, so it stays empty.
    if (!choice.proxy.empty()) choice.noProxy = firstSet(env, "NO_PROXY", "no_proxy");
    return choice;
}

}  // namespace lumora::net
