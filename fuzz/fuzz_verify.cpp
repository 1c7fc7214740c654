// The trust path: arbitrary bytes as a feed document, decoded into an
// Envelope and verified by an engine that trusts the RFC 8032 test-1 key.
//
// A feed document with a payload is verified as it is, and its payload is
// then signed here with the test key and verified again, so that mutated
// payloads reach the JSON decoder and the release rules behind the
// signature. Input that carries no payload is taken as payload bytes
// themselves and signed the same way.
//
// Whatever verify accepts must meet every release rule; whatever carries a
// good signature must never be refused as unsigned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/json.h"
#include "store/engine.h"
#include "trust/ed25519.h"
#include "trust/release.h"
#include "trust/release_rules.h"

namespace {

// RFC 8032 section 7.1, test 1.
constexpr const char* kTestPublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr const char* kTestSeed =
    "\x9d\x61\xb1\x9d\xef\xfd\x5a\x60\xba\x84\x4a\xf4\x92\xec\x2c\xc4"
    "\x44\x49\xc5\x69\x7b\x32\x69\x19\x70\x3b\xac\x03\x1c\xae\x7f\x60";

const lumora::Engine& testEngine() {
    static const lumora::Engine engine = [] {
        lumora::Engine e;
        e.publicKey = lumora::base64Decode(kTestPublicKey).value;
        if (e.publicKey.size() != lumora::ed25519::kPublicKeySize) std::abort();
        return e;
    }();
    return engine;
}

bool isLowerHex(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The engine never allows plain HTTP: the scheme, in any letter case, is
// "https" and a host follows.
bool hasHttpsScheme(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

// What an accepted release must be, checked independently of the rules code.
void requireTrusted(const lumora::Release& r) {
    const bool ok = r.Schema == 1 && r.Sequence >= 1 && r.Sequence <= lumora::kMaxSequence &&
                    r.Bytes >= 1 && r.Bytes <= lumora::kMaxReleaseBytes && r.Notes.size() <= 4096 &&
                    r.Source.size() <= 64 && r.Runtime == "love-11.5-updater-v1" && isLowerHex(r.SHA256) &&
                    !r.Version.empty() && r.Version.front() >= '0' && r.Version.front() <= '9' &&
                    hasHttpsScheme(r.URL);
    if (!ok) std::abort();
}

// Verifies and checks what came back: an accepted release meets every rule,
// a refusal carries a message.
lumora::Outcome<lumora::Release> verifyChecked(const lumora::Envelope& envelope) {
    lumora::Outcome<lumora::Release> verified = testEngine().verify(std::optional<lumora::Envelope>(envelope));
    if (verified.ok()) requireTrusted(verified.value);
    if (!verified.ok() && verified.error.message().empty()) std::abort();
    return verified;
}

// Signs payload bytes with the test key and verifies the envelope: the
// signature step must pass whenever the payload is within the size limit.
void verifySigned(std::string_view payload) {
    lumora::Outcome<std::string> signature = lumora::ed25519::sign(std::string_view(kTestSeed, 32), payload);
    if (!signature.ok()) std::abort();
    const lumora::Envelope envelope{lumora::base64Encode(payload), lumora::base64Encode(signature.value)};
    lumora::Outcome<lumora::Release> verified = verifyChecked(envelope);
    const std::string& message = verified.error.message();
    if (payload.size() > lumora::kMaxPayloadBytes) {
        if (message != "invalid signed payload") std::abort();
        return;
    }
    if (message == "invalid signed payload" || message == "update signature rejected" ||
        message == "no signed release") {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    lumora::Envelope envelope;
    const bool isEnvelope = !lumora::json::decode(input, envelope) && !envelope.Payload.empty();
    if (!isEnvelope) {
        verifySigned(input);
        return 0;
    }

    lumora::Outcome<lumora::Release> verified = verifyChecked(envelope);
    lumora::Outcome<std::string> payload = lumora::base64Decode(envelope.Payload);
    if (verified.ok()) {
        // Accepted means: the payload decodes and the signature is the test key's.
        lumora::Outcome<std::string> signature = lumora::base64Decode(envelope.Signature);
        if (!payload.ok() || !signature.ok() ||
            !lumora::ed25519::verify(testEngine().publicKey, payload.value, signature.value)) {
            std::abort();
        }
    }
    if (payload.ok()) verifySigned(payload.value);
    return 0;
}
