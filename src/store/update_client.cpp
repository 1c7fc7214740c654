// The shared HTTP client of the engine and its redirect policy: at most four
// redirects, each to an https address without credentials or fragment.
#include <chrono>

#include "store/engine.h"
#include "store/secure_url.h"

namespace lumora {

namespace {

constexpr size_t kMaxEarlierRequests = 5;

Error checkRedirect(const std::string& url, const std::vector<std::string>& earlier) {
    if (earlier.size() >= kMaxEarlierRequests) return Error::failure("too many update redirects");
    return secureURL(url, false);
}

}  // namespace

net::Client newClient() {
    net::Client client;
    client.timeout = std::chrono::seconds(900);
    client.redirectHook = checkRedirect;
    return client;
}

}  // namespace lumora
