// sign: turns a content archive into a signed release file. Inputs are read
// in the order key, public key, archive, notes; the result is verified the
// way the updater will verify it; the output file is created only at the end.
#include <optional>

#include "codec/base64.h"
#include "codec/json.h"
#include "publisher/commands.h"
#include "publisher/file_digest.h"
#include "publisher/small_file.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "trust/archive_rules.h"
#include "trust/ed25519.h"
#include "trust/release.h"
#include "trust/release_rules.h"

namespace lumora {

namespace {

// Key files hold one base64 line of under a hundred characters; anything
// longer than this is not a key.
constexpr size_t kKeyFileLimit = size_t{1} << 20;

// Notes longer than the whole payload limit can never pass the self-check,
// so reading stops a good way beyond it: what is read still fails the same
// way the whole file would, and a huge or endless file costs only this much.
constexpr size_t kNotesReadLimit = (size_t{1} << 20) + 1;

// The key file's bytes, decoded; `invalid` is the failure for text that is
// not a key of `size` bytes. Read failures pass unchanged.
Outcome<std::string> readKey(const std::string& path, size_t size, const char* invalid) {
    Outcome<std::string> text = readAtMost(path, kKeyFileLimit + 1);
    if (!text.ok()) return text.error;
    if (text.value.size() > kKeyFileLimit) return Error::failure(invalid);
    Outcome<std::string> bytes = base64Decode(trimSpace(text.value));
    if (!bytes.ok() || bytes.value.size() != size) return Error::failure(invalid);
    return bytes;
}

// The signed release file: the envelope laid out over four lines, each
// ending in a line feed.
std::string releaseFileText(const Envelope& envelope) { return json::encodeIndented(envelope) + "\n"; }

}  // namespace

Error sign(const PublisherOptions& options) {
    Outcome<std::string> privateKey = readKey(options.key, ed25519::kPrivateKeySize, "invalid publisher key");
    if (!privateKey.ok()) return privateKey.error;
    const std::string seed = privateKey.value.substr(0, ed25519::kSeedSize);
    const std::string publicHalf = privateKey.value.substr(ed25519::kSeedSize);

    if (!options.publicKey.empty()) {
        constexpr const char* kMismatch = "publisher key does not match the packaged public key";
        Outcome<std::string> packaged = readKey(options.publicKey, ed25519::kPublicKeySize, kMismatch);
        if (!packaged.ok()) return packaged.error;
        if (packaged.value != publicHalf) return Error::failure(kMismatch);
    }

    if (Error error = validateArchive(options.game)) return error;
    Outcome<FileDigest> digest = digestFile(options.game);
    if (!digest.ok()) return digest.error;

    Outcome<std::string> notes = readAtMost(options.notes, kNotesReadLimit);
    if (!notes.ok()) return notes.error;

    Release release;
    release.Schema = 1;
    release.Sequence = options.sequence;
    release.Version = options.version;
    release.Source = options.source;
    release.Runtime = kRuntimeTag;
    release.URL = options.url;
    release.SHA256 = digest.value.sha256;
    release.Bytes = digest.value.size;
    release.Notes = std::move(notes.value);
    const std::string payload = json::encode(release);

    Outcome<std::string> signature = ed25519::sign(seed, payload);
    if (!signature.ok()) return signature.error;
    const Envelope envelope{base64Encode(payload), base64Encode(signature.value)};

    // Self-check under the key's public half alone: the updater's rules with
    // plain HTTP refused, exactly as the shipped program applies them.
    Engine check;
    check.publicKey = publicHalf;
    if (Error error = check.verify(std::optional<Envelope>(envelope)).error) return error;

    return exclusiveWrite(options.out, releaseFileText(envelope), 0644);
}

}  // namespace lumora
