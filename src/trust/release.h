// A release as transmitted and stored (Envelope), and the signed metadata it
// carries (Release). A Release is obtained only through Engine::verify.
#pragma once

#include <cstdint>
#include <string>

#include "codec/json.h"

namespace lumora {

struct Envelope {
    std::string Payload;    // base64 of the release's JSON text
    std::string Signature;  // base64 of the Ed25519 signature of those bytes
};

inline void describe(json::Fields& fields, Envelope& envelope) {
    fields.text("payload", envelope.Payload).text("signature", envelope.Signature);
}

struct Release {
    int64_t Schema = 0;
    int64_t Sequence = 0;
    std::string Version;
    std::string Source;
    std::string Runtime;
    std::string URL;
    std::string SHA256;
    int64_t Bytes = 0;
    std::string Notes;
};

inline void describe(json::Fields& fields, Release& release) {
    fields.integer("schema", release.Schema)
        .integer("sequence", release.Sequence)
        .text("version", release.Version)
        .text("source_commit", release.Source)
        .text("runtime", release.Runtime)
        .text("url", release.URL)
        .text("sha256", release.SHA256)
        .integer("bytes", release.Bytes)
        .text("notes", release.Notes);
}

}  // namespace lumora
