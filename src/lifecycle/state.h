// The persisted state of the update store ("state.json").
#pragma once

#include <cstdint>
#include <optional>

#include "codec/json.h"
#include "trust/release.h"

namespace lumora {

struct State {
    std::optional<Envelope> Active;    // the update the game runs; absent: the baseline content
    std::optional<Envelope> Previous;  // where a failed or restored release returns to
    bool Trial = false;                // promoted at the last boot and not yet acknowledged
    int64_t Highest = 0;               // highest release sequence the store has accepted
};

inline void describe(json::Fields& fields, State& state) {
    fields.optionalRecord("active", state.Active)
        .optionalRecord("previous", state.Previous)
        .boolean("trial", state.Trial)
        .integer("highest", state.Highest);
}

}  // namespace lumora
