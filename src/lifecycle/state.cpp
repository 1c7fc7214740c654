// loadState and saveState. Every stored envelope is verified each time the
// state is loaded; the highest sequence never falls below the baseline or
// the stored releases.
#include "lifecycle/state.h"

#include <algorithm>

#include "store/durable_files.h"
#include "store/engine.h"
#include "store/store_layout.h"

namespace lumora {

LoadedState Engine::loadState() const {
    LoadedState loaded;
    loaded.highest = baselineSequence;
    State state;
    state.Highest = baselineSequence;
    if (Error error = readJSON(storePath(layout::kState), state)) {
        if (!error.isNotFound()) loaded.error = std::move(error);
        return loaded;
    }
    state.Highest = std::max(state.Highest, baselineSequence);
    for (const std::optional<Envelope>* envelope : {&state.Active, &state.Previous}) {
        if (!*envelope) continue;
        Outcome<Release> release = verify(*envelope);
        if (!release.ok()) {
            loaded.error = std::move(release.error);
            return loaded;
        }
        state.Highest = std::max(state.Highest, release.value.Sequence);
    }
    loaded.active = std::move(state.Active);
    loaded.previous = std::move(state.Previous);
    loaded.trial = state.Trial;
    loaded.highest = state.Highest;
    return loaded;
}

Error Engine::saveState(const std::optional<Envelope>& active, const std::optional<Envelope>& previous, bool trial,
                        int64_t highest) const {
    State state{active, previous, trial, highest};
    return writeJSON(storePath(layout::kState), state);
}

}  // namespace lumora
