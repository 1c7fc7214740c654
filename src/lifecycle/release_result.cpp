/*
 * Builds the answer maps for releases and for the current content, and decides by sequence whether
 * a fed release is newer.
 */
#include "lifecycle/release_result.h"

#include <algorithm>

namespace lumora {

Result releaseResult(const std::string& status, const Release& release) {
    return Result{{"status", status},
                  {"version", release.Version},
                  {"sequence", std::to_string(release.Sequence)},
                  {"notes", release.Notes},
                  {"bytes", std::to_string(release.Bytes)}};
}

Result currentResult(const Engine& engine, const LoadedState& state) {
    // loadState has verified the active envelope already.
    std::string version = state.active ? engine.verify(state.active).value.Version : engine.baselineVersion;
    return Result{{"status", "current"}, {"version", version}};
}

bool isNewer(const Engine& engine, const LoadedState& state, const Release& release) {
    // The test is strict against the larger of baseline and highest. With baseline 7 and highest
    // 9, only sequence 10 or above is newer.
    return release.Sequence > std::max(engine.baselineSequence, state.highest);
}

}  // namespace lumora
