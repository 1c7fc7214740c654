// Which proxy a request uses, decided from the environment by our own rules
// so that libcurl's built-in environment handling never applies.
#pragma once

#include <functional>
#include <string>

namespace lumora::net {

struct ProxyChoice {
    std::string proxy;    // empty: connect directly
    std::string noProxy;  // hosts that bypass `proxy` (NO_PROXY syntax), possibly empty
};

// Looks up one environment variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

EnvLookup processEnvironment();

// https targets use HTTPS_PROXY (else https_proxy), http targets HTTP_PROXY
// (else http_proxy); NO_PROXY (else no_proxy) lists the exceptions. An empty
// variable counts as unset. "localhost" and loopback addresses are always
// reached directly.
ProxyChoice chooseProxy(const std::string& scheme, const std::string& host, const EnvLookup& env);

}  // namespace lumora::net
