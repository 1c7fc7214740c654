// The rules a signed release must meet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trust/release.h"

namespace lumora {

inline constexpr size_t kMaxPayloadBytes = 16384;
inline constexpr int64_t kMaxSequence = 9007199254740991;  // 2^53 - 1
inline constexpr int64_t kMaxReleaseBytes = 1610612736;    // 1.5 GiB
inline constexpr size_t kMaxNotesBytes = 4096;
inline constexpr size_t kMaxSourceBytes = 64;
inline constexpr const char* kRuntimeTag = "love-11.5-updater-v1";

// Schema, sequence, version, digest, size, notes and source, in that order.
bool meetsMetadataRules(const Release& release);

}  // namespace lumora
