// Small text helpers for feed documents in end-to-end tests: reading a
// member of a signed release file, adding a foreign member, signing a
// payload by hand (for releases the program's own `sign` refuses to make)
// and writing state files.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::test {

// The value of the string member `key` of a JSON object written by the
// program (no escapes inside the value); "" when absent.
std::string memberText(const std::string& json, const std::string& key);

// The document with `member` (e.g. "\"extra\":1") inserted as the first
// member of its top-level object.
std::string withFirstMember(const std::string& json, const std::string& member);

// {"payload":"...","signature":"..."} exactly as the program writes an
// envelope.
std::string compactEnvelope(const std::string& payload, const std::string& signature);

// A release file for the payload JSON text, signed with the test key.
std::string handSignedFeed(const std::string& payloadJSON);

// The payload JSON of a release with the given fields, in the program's
// member order.
std::string releasePayload(int64_t sequence, const std::string& version, const std::string& url,
                           const std::string& sha256, int64_t bytes, const std::string& notes);

// A state file: the release file as the active envelope, not on trial.
std::string stateWithActive(const std::string& feed, int64_t highest);

// A state file with neither release.
std::string stateWithHighest(int64_t highest);

}  // namespace lumora::test
