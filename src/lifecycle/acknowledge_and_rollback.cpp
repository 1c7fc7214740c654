// Ack ends a trial; Rollback returns to the content that ran before the
// active release. Neither lowers the highest sequence, so a release that was
// rolled back is never offered or installed again.
#include "platform/filesystem.h"
#include "store/engine.h"
#include "store/store_layout.h"

namespace lumora {

Outcome<Result> Engine::Ack(int64_t sequence) {
    LoadedState state = loadState();
    if (state.error) return state.error;
    if (!state.active) return Result{{"status", "healthy"}};
    Outcome<Release> release = verify(state.active);
    if (!release.ok()) return release.error;
    if (sequence != release.value.Sequence) {
        return Error::failure("healthy acknowledgement is for a different game version");
    }
    if (Error error = saveState(state.active, state.previous, false, state.highest)) return error;
    return Result{{"status", "healthy"}};
}

Outcome<Result> Engine::Rollback(int64_t pid) {
    if (otherSession(pid)) return Error::failure("close the other Lumora window before restoring");
    LoadedState state = loadState();
    if (state.error) return state.error;
    if (!state.active) return Error::failure("already using the bundled game");
    std::string version = baselineVersion;
    if (state.previous) {
        Outcome<Release> previous = verify(state.previous);
        if (!previous.ok()) return previous.error;
        if (Error error = checkContent(previous.value)) return error;
        version = previous.value.Version;
    }
    if (Error error = saveState(state.previous, std::nullopt, false, state.highest)) return error;
    platform::removeFile(storePath(layout::kReady));
    return Result{{"status", "restored"}, {"version", version}};
}

}  // namespace lumora
