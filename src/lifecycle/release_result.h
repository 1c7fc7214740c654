// Describing releases in answers.
#pragma once

#include <string>

#include "store/engine.h"

namespace lumora {

// "status", "version", "sequence", "notes" and "bytes" of a release.
Result releaseResult(const std::string& status, const Release& release);

// The "current" answer of check and stage: the active release's version, or
// the baseline version when no release is active.
Result currentResult(const Engine& engine, const LoadedState& state);

// Whether a release is newer than everything the store knows.
bool isNewer(const Engine& engine, const LoadedState& state, const Release& release);

}  // namespace lumora
