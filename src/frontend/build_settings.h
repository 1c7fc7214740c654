// The four settings fixed when the program is built (see CMakeLists.txt).
#pragma once

namespace lumora {

extern const char* const buildPublicKey;  // base64 of the publisher's 32-byte Ed25519 key
extern const char* const buildSequence;   // decimal release sequence of the shipped content
extern const char* const buildFeedURL;    // https address of the signed release feed
extern const char* const buildVersion;    // version of the shipped content

}  // namespace lumora
