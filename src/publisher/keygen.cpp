// keygen: a fresh Ed25519 key pair written as two one-line base64 files.
#include "codec/base64.h"
#include "publisher/commands.h"
#include "store/durable_files.h"
#include "trust/ed25519.h"

namespace lumora {

Error keygen(const PublisherOptions& options) {
    if (options.publicKey.empty()) return Error::failure("--public required");
    Outcome<ed25519::KeyPair> pair = ed25519::generateKeyPair();
    if (!pair.ok()) return pair.error;
    // The private key file is only readable by its owner; the public key
    // file's text is the form the updater is built with.
    if (Error error = exclusiveWrite(options.key, base64Encode(pair.value.privateKey()) + "\n", 0600)) return error;
    return exclusiveWrite(options.publicKey, base64Encode(pair.value.publicKeyBytes()) + "\n", 0644);
}

}  // namespace lumora
