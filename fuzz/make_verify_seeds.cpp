// Writes seed inputs for the trust-path fuzz targets into a directory:
// feed documents signed with the RFC 8032 test-1 key (a sound release, one
// for each release rule broken, another runtime tag, refused addresses,
// payloads at and over the size limit, broken signatures, base64 with line
// breaks, members in other letter cases), and the bare payload texts.
// With --records it adds the other documents the program reads: ready files
// and state files holding those envelopes.
//
//   make_verify_seeds CORPUS_DIR [--records]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "codec/json.h"
#include "lifecycle/state.h"
#include "trust/ed25519.h"
#include "trust/release.h"

namespace {

using lumora::Envelope;
using lumora::Release;

constexpr const char* kTestSeed =
    "\x9d\x61\xb1\x9d\xef\xfd\x5a\x60\xba\x84\x4a\xf4\x92\xec\x2c\xc4"
    "\x44\x49\xc5\x69\x7b\x32\x69\x19\x70\x3b\xac\x03\x1c\xae\x7f\x60";

Release soundRelease() {
    Release r;
    r.Schema = 1;
    r.Sequence = 2;
    r.Version = "0.3.0";
    r.Source = "4f2a9c1e";
    r.Runtime = "love-11.5-updater-v1";
    r.URL = "https://127.0.0.1:8443/content/release-2.love";
    r.SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    r.Bytes = 123456;
    r.Notes = "Brighter caves & <new> music";
    return r;
}

Envelope signPayload(const std::string& payload) {
    lumora::Outcome<std::string> signature = lumora::ed25519::sign(std::string_view(kTestSeed, 32), payload);
    if (!signature.ok()) {
        std::cerr << "signing failed: " << signature.error.message() << "\n";
        std::exit(1);
    }
    return Envelope{lumora::base64Encode(payload), lumora::base64Encode(signature.value)};
}

// The signed release file as the publisher writes it.
std::string feedDocument(const Envelope& envelope) { return lumora::json::encodeIndented(envelope) + "\n"; }

bool writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
    out.close();
    if (!out) {
        std::cerr << "cannot write " << dir << "/" << name << "\n";
        return false;
    }
    return true;
}

// Inserts a CR LF every `every` characters.
std::string withLineBreaks(const std::string& text, size_t every) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % every == 0) out += "\r\n";
        out += text[i];
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_verify_seeds CORPUS_DIR [--records]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const bool records = argc > 2 && std::string(argv[2]) == "--records";

    // Each release variant: one change to the sound release.
    const std::vector<std::pair<std::string, std::function<void(Release&)>>> variants = {
        {"sound", [](Release&) {}},
        {"max_sequence", [](Release& r) { r.Sequence = 9007199254740991; }},
        {"prerelease", [](Release& r) { r.Version = "01.2.3-beta.1"; }},
        {"long_notes", [](Release& r) { r.Notes = std::string(4096, 'n'); }},
        {"two_byte_notes", [](Release& r) { r.Notes.clear(); for (int i = 0; i < 2048; ++i) r.Notes += "\xc3\xa9"; }},
        {"long_source", [](Release& r) { r.Source = std::string(64, 'a'); }},
        {"empty_texts", [](Release& r) { r.Source.clear(); r.Notes.clear(); }},
        {"max_bytes", [](Release& r) { r.Bytes = 1610612736; }},
        {"schema_0", [](Release& r) { r.Schema = 0; }},
        {"schema_2", [](Release& r) { r.Schema = 2; }},
        {"sequence_0", [](Release& r) { r.Sequence = 0; }},
        {"sequence_negative", [](Release& r) { r.Sequence = -5; }},
        {"sequence_2p53", [](Release& r) { r.Sequence = 9007199254740992; }},
        {"version_two_numbers", [](Release& r) { r.Version = "1.2"; }},
        {"version_v", [](Release& r) { r.Version = "v1.2.3"; }},
        {"version_build", [](Release& r) { r.Version = "1.2.3+build.7"; }},
        {"version_dangling_hyphen", [](Release& r) { r.Version = "1.2.3-"; }},
        {"version_line_feed", [](Release& r) { r.Version = "1.2.3\n"; }},
        {"sha_upper", [](Release& r) { r.SHA256 = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"; }},
        {"sha_63", [](Release& r) { r.SHA256.pop_back(); }},
        {"sha_65", [](Release& r) { r.SHA256 += "5"; }},
        {"bytes_0", [](Release& r) { r.Bytes = 0; }},
        {"bytes_over", [](Release& r) { r.Bytes = 1610612737; }},
        {"notes_over", [](Release& r) { r.Notes = std::string(4097, 'n'); }},
        {"two_byte_notes_over", [](Release& r) { r.Notes.clear(); for (int i = 0; i < 2049; ++i) r.Notes += "\xc3\xa9"; }},
        {"source_over", [](Release& r) { r.Source = std::string(65, 'a'); }},
        {"runtime_other", [](Release& r) { r.Runtime = "love-11.4-updater-v1"; }},
        {"runtime_case", [](Release& r) { r.Runtime = "LOVE-11.5-updater-v1"; }},
        {"schema_2_runtime_other", [](Release& r) { r.Schema = 2; r.Runtime = "love-12.0-updater-v1"; }},
        {"runtime_other_http", [](Release& r) { r.Runtime = "love-11.6-updater-v1"; r.URL = "http://example.com/a.love"; }},
        {"http_url", [](Release& r) { r.URL = "http://127.0.0.1:8443/content/release-2.love"; }},
        {"credentials_url", [](Release& r) { r.URL = "https://user:secret@example.com/a.love"; }},
        {"empty_user_url", [](Release& r) { r.URL = "https://@example.com/a.love"; }},
        {"fragment_url", [](Release& r) { r.URL = "https://example.com/a.love#part"; }},
        {"ipv6_url", [](Release& r) { r.URL = "HTTPS://[2001:db8::1]:443/a.love?x=[1]"; }},
        {"no_host_url", [](Release& r) { r.URL = "https:///a.love"; }},
    };

    bool ok = true;
    std::vector<Envelope> envelopes;
    for (const auto& [name, change] : variants) {
        Release release = soundRelease();
        change(release);
        const std::string payload = lumora::json::encode(release);
        const Envelope envelope = signPayload(payload);
        envelopes.push_back(envelope);
        ok &= writeSeed(dir, "feed-" + name + ".json", feedDocument(envelope));
        ok &= writeSeed(dir, "payload-" + name + ".json", payload);
    }

    // Payloads that are signed but are not a sound release document.
    const std::string sound = lumora::json::encode(soundRelease());
    const std::vector<std::pair<std::string, std::string>> payloads = {
        {"not_json", "this is not json"},
        {"empty_object", "{}"},
        {"array", "[1,2,3]"},
        {"sequence_fraction", R"({"schema":1,"sequence":2.0})"},
        {"sequence_text", R"({"schema":1,"sequence":"2"})"},
        {"sequence_overflow", R"({"schema":1,"sequence":9223372036854775808})"},
        {"capital_keys", R"({"SCHEMA":1,"Sequence":2,"Version":"0.3.0","RUNTIME":"love-11.5-updater-v1",)"
                         R"("Url":"https://example.com/a.love","Sha256":")" + soundRelease().SHA256 +
                             R"(","Bytes":5,"notes":null,"sourcecommit":"ignored"})"},
        {"duplicates", R"({"schema":2,"schema":1,"sequence":3,"version":"0.4.0","runtime":"love-11.5-updater-v1",)"
                       R"("url":"https://example.com/b.love","sha256":")" + soundRelease().SHA256 +
                           R"(","bytes":10,"extra":{"nested":[true,false,null]}})"},
        {"bad_utf8", "{\"schema\":1,\"notes\":\"\xff\xfe\\ud800\"}"},
        {"exactly_limit", sound + std::string(16384 - sound.size(), ' ')},
        {"over_limit", sound + std::string(16385 - sound.size(), ' ')},
    };
    for (const auto& [name, payload] : payloads) {
        ok &= writeSeed(dir, "feed-" + name + ".json", feedDocument(signPayload(payload)));
        if (payload.size() <= 4096) ok &= writeSeed(dir, "payload-" + name + ".json", payload);
    }

    // Envelopes broken or dressed up around a good signature.
    const Envelope good = envelopes.front();
    Envelope flippedSignature = good;
    flippedSignature.Signature[10] = flippedSignature.Signature[10] == 'A' ? 'B' : 'A';
    Envelope flippedPayload = good;
    flippedPayload.Payload[20] = flippedPayload.Payload[20] == 'A' ? 'B' : 'A';
    Envelope otherKey = good;
    otherKey.Signature = lumora::base64Encode(std::string(64, '\x01'));
    Envelope shortSignature = good;
    shortSignature.Signature = lumora::base64Encode(std::string(63, '\x02'));
    ok &= writeSeed(dir, "feed-flipped_signature.json", feedDocument(flippedSignature));
    ok &= writeSeed(dir, "feed-flipped_payload.json", feedDocument(flippedPayload));
    ok &= writeSeed(dir, "feed-other_key.json", feedDocument(otherKey));
    ok &= writeSeed(dir, "feed-short_signature.json", feedDocument(shortSignature));
    ok &= writeSeed(dir, "feed-line_breaks.json",
                    "{\"payload\":" + jsonString(withLineBreaks(good.Payload, 76)) +
                        ",\"signature\":" + jsonString(withLineBreaks(good.Signature, 7)) + "}");
    ok &= writeSeed(dir, "feed-capitals.json",
                    "{\"PAYLOAD\":\"" + good.Payload + "\",\"Signature\":\"" + good.Signature + "\"}");
    ok &= writeSeed(dir, "feed-extra_members.json",
                    "{\"comment\":\"served by the mirror\",\"payload\":\"" + good.Payload + "\",\"signature\":\"" +
                        good.Signature + "\",\"mirrors\":[{\"url\":\"https://x\"}],\"n\":-1.5e3}");
    ok &= writeSeed(dir, "feed-duplicate_payload.json",
                    "{\"payload\":\"AAAA\",\"signature\":\"" + good.Signature + "\",\"payload\":\"" + good.Payload +
                        "\"}");
    ok &= writeSeed(dir, "feed-bad_padding.json",
                    "{\"payload\":\"" + good.Payload + "=\",\"signature\":\"" + good.Signature + "\"}");
    ok &= writeSeed(dir, "feed-empty_texts.json", R"({"payload":"","signature":""})");
    ok &= writeSeed(dir, "feed-null.json", "null");

    if (records) {
        // Ready files: the compact envelope.
        for (size_t i = 0; i < envelopes.size() && i < 4; ++i) {
            ok &= writeSeed(dir, "ready-" + std::to_string(i) + ".json", lumora::json::encode(envelopes[i]));
        }
        // State files as the lifecycle writes them.
        lumora::State states[5];
        states[0].Highest = 1;
        states[1].Active = envelopes[0];
        states[1].Trial = true;
        states[1].Highest = 2;
        states[2].Active = envelopes[1];
        states[2].Previous = envelopes[0];
        states[2].Highest = 9007199254740991;
        states[3].Trial = true;
        states[3].Highest = -3;
        states[4].Previous = flippedSignature;
        states[4].Highest = 0;
        for (size_t i = 0; i < 5; ++i) {
            ok &= writeSeed(dir, "state-" + std::to_string(i) + ".json", lumora::json::encode(states[i]));
        }
        ok &= writeSeed(dir, "state-null_members.json",
                        R"({"active":null,"previous":{"payload":null,"signature":"x"},"Trial":true,"HIGHEST":7})");
        ok &= writeSeed(dir, "state-repeated.json",
                        R"({"active":{"payload":"QQ=="},"active":{"signature":"Qg=="},"highest":1,"highest":2})");
    }
    return ok ? 0 : 1;
}
