/*
 * Builds and reads feed and state documents as plain text for end-to-end tests, using string
 * searches instead of a JSON parser. compactEnvelope sets the one envelope layout. handSignedFeed
 * uses it for a signed release file, and stateWithActive uses it to re-wrap the payload and
 * signature that memberText pulls out of an existing release file. releasePayload fixes the member
 * order and the constant source_commit and runtime values, so its output can be fed straight into
 * handSignedFeed.
 */
#include "feed_text.h"

#include <stdexcept>

#include "codec/base64.h"
#include "trust/ed25519.h"

namespace lumora::test {

namespace {

// RFC 8032 section 7.1, test 1: the seed of the key the test build trusts.
constexpr unsigned char kTestSeed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                         0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                         0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

}  // namespace

std::string memberText(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    // The first match of the quoted key anywhere in the text is taken, even a nested one.
    size_t at = json.find(quoted);
    if (at == std::string::npos) return "";
    at = json.find(':', at + quoted.size());
    if (at == std::string::npos) return "";
    // The value is expected to be a string: the first quote after the colon opens it, so for a
    // number value the next quoted text would be returned.
    const size_t open = json.find('"', at);
    if (open == std::string::npos) return "";
    const size_t close = json.find('"', open + 1);
    if (close == std::string::npos) return "";
    // Text strictly between the two quotes, so `"payload":""` gives "".
    return json.substr(open + 1, close - open - 1);
}

std::string withFirstMember(const std::string& json, const std::string& member) {
    const size_t brace = json.find('{');
    if (brace == std::string::npos) throw std::runtime_error("not a JSON object: " + json);
    // A comma always follows `member`, so the object must already hold a member. For example,
    // {"a":1} with "x":2 becomes {"x":2,"a":1}.
    return json.substr(0, brace + 1) + member + "," + json.substr(brace + 1);
}

std::string compactEnvelope(const std::string& payload, const std::string& signature) {
    // Nothing is escaped; callers pass base64 text, which needs no escapes.
    return "{\"payload\":\"" + payload + "\",\"signature\":\"" + signature + "\"}";
}

std::string handSignedFeed(const std::string& payloadJSON) {
    const std::string seed(reinterpret_cast<const char*>(kTestSeed), sizeof kTestSeed);
    // The signature covers the payload text byte for byte, before base64 encoding.
    Outcome<std::string> signature = ed25519::sign(seed, payloadJSON);
    if (!signature.ok()) throw std::runtime_error(signature.error.message());
    // Both fields are base64, and the release file ends with a line feed.
    return compactEnvelope(base64Encode(payloadJSON), base64Encode(signature.value)) + "\n";
}

std::string releasePayload(int64_t sequence, const std::string& version, const std::string& url,
                           const std::string& sha256, int64_t bytes, const std::string& notes) {
    // Numbers go in unquoted and strings without escaping, so the arguments must not contain
    // quotes or backslashes.
    return "{\"schema\":1,\"sequence\":" + std::to_string(sequence) + ",\"version\":\"" + version +
           "\",\"source_commit\":\"e2e\",\"runtime\":\"love-11.5-updater-v1\",\"url\":\"" + url +
           "\",\"sha256\":\"" + sha256 + "\",\"bytes\":" + std::to_string(bytes) + ",\"notes\":\"" + notes +
           "\"}";
}

std::string stateWithActive(const std::string& feed, int64_t highest) {
    // The state file holds only an active envelope, with no previous one.
    return "{\"active\":" + compactEnvelope(memberText(feed, "payload"), memberText(feed, "signature")) +
           ",\"trial\":false,\"highest\":" + std::to_string(highest) + "}";
}

std::string stateWithHighest(int64_t highest) {
    return "{\"trial\":false,\"highest\":" + std::to_string(highest) + "}";
}

}  // namespace lumora::test
