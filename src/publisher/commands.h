// The two publisher commands behind publisher(), given the parsed flags.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace lumora {

// The nine publisher flags; an absent flag has the empty text or 0.
struct PublisherOptions {
    std::string key;       // private key file
    std::string publicKey; // public key file
    std::string game;      // content archive to sign
    std::string out;       // signed release file to create
    std::string url;       // the release's download address
    std::string version;   // the release's content version
    int64_t sequence = 0;  // the release's sequence number
    std::string source;    // the release's source commit
    std::string notes;     // file holding the release notes
};

// Creates a new key pair: the private key file first, then the public key
// file. Requires a non-empty options.publicKey.
Error keygen(const PublisherOptions& options);

// Signs the archive into a new signed release file, after proving that the
// result passes every check the updater applies. Writes nothing on failure
// before the final write.
Error sign(const PublisherOptions& options);

}  // namespace lumora
