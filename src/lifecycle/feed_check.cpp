// fetch and Check: one plain GET of the feed with an 8-second limit, at most
// 65,536 bytes of body, one envelope decoded and verified. Check only reads.
#include <chrono>

#include "lifecycle/release_result.h"
#include "store/engine.h"
#include "store/secure_url.h"

namespace lumora {

namespace {

constexpr size_t kFeedLimit = 65536;
constexpr std::chrono::seconds kFeedTimeout{8};

}  // namespace

Fetched Engine::fetch() const {
    Fetched fetched;
    if (Error refused = secureURL(feedURL, allowHTTP)) {
        fetched.error = std::move(refused);
        return fetched;
    }
    net::Client feedClient = client ? *client : newClient();
    feedClient.timeout = kFeedTimeout;

    std::string body;
    Error error = feedClient.get(
        feedURL,
        [](const net::ResponseHead& head) -> Error {
            if (head.status != 200) return Error::failure("update service returned " + std::to_string(head.status));
            return {};
        },
        [&body](const char* data, size_t size, bool* stop) -> Error {
            // Keep one byte more than the limit, to tell "too large" apart.
            body.append(data, std::min(size, kFeedLimit + 1 - body.size()));
            if (body.size() > kFeedLimit) *stop = true;
            return {};
        });
    if (error) {
        fetched.error = std::move(error);
        return fetched;
    }
    if (body.size() > kFeedLimit) {
        fetched.error = Error::failure("update feed too large");
        return fetched;
    }
    if (Error decoded = json::decode(body, fetched.envelope)) {
        fetched.error = std::move(decoded);
        return fetched;
    }
    Outcome<Release> release = verify(fetched.envelope);
    fetched.release = std::move(release.value);
    fetched.error = std::move(release.error);
    return fetched;
}

Outcome<Result> Engine::Check() {
    LoadedState state = loadState();
    if (state.error) return state.error;
    Fetched fetched = fetch();
    if (fetched.error) return fetched.error;
    if (isNewer(*this, state, fetched.release)) return releaseResult("available", fetched.release);
    return currentResult(*this, state);
}

}  // namespace lumora
