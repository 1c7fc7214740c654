// Engine::verify: from an envelope to a trusted release. The signature is
// checked before the payload is parsed, then the metadata rules, the runtime
// tag and the download address, in that order.
#include "codec/base64.h"
#include "store/engine.h"
#include "store/patterns.h"
#include "store/secure_url.h"
#include "trust/ed25519.h"
#include "trust/release_rules.h"

namespace lumora {

Outcome<Release> Engine::verify(const std::optional<Envelope>& envelope) const {
    if (!envelope) return Error::failure("no signed release");
    Outcome<std::string> payload = base64Decode(envelope->Payload);
    if (!payload.ok() || payload.value.size() > kMaxPayloadBytes) return Error::failure("invalid signed payload");
    Outcome<std::string> signature = base64Decode(envelope->Signature);
    if (!signature.ok() || !ed25519::verify(publicKey, payload.value, signature.value)) {
        return Error::failure("update signature rejected");
    }
    Release release;
    if (Error error = json::decode(payload.value, release)) return {std::move(release), std::move(error)};
    if (!meetsMetadataRules(release)) return {std::move(release), Error::failure("invalid release metadata")};
    if (release.Runtime != kRuntimeTag) {
        return {std::move(release), Error::failure("this update needs a new desktop app download")};
    }
    if (Error error = secureURL(release.URL, allowHTTP)) return {std::move(release), std::move(error)};
    return release;
}

}  // namespace lumora
