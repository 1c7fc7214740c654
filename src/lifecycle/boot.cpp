// Boot: decides at every game start which content the game runs. It drops
// an active release the baseline has overtaken, undoes an unacknowledged
// trial, installs a staged release on trial after backing up the saves,
// falls back from a broken active archive, and registers the caller's
// session. While another game window runs it changes nothing that window
// depends on.
#include "lifecycle/release_result.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "store/store_layout.h"

namespace lumora {

namespace {

constexpr std::string_view kMarker = "Lumora\n";

// A release usable as content: it verifies and its archive checks out.
bool usable(const Engine& engine, const std::optional<Envelope>& envelope) {
    if (!envelope) return false;
    Outcome<Release> release = engine.verify(envelope);
    return release.ok() && !engine.checkContent(release.value);
}

}  // namespace

Outcome<Result> Engine::Boot(int64_t pid) {
    if (pid <= 0 || !platform::alive(pid)) return Error::failure("invalid game process");

    LoadedState state = loadState();
    if (state.error) return state.error;
    std::optional<Envelope> active = std::move(state.active);
    std::optional<Envelope> previous = std::move(state.previous);
    bool trial = state.trial;
    int64_t highest = state.highest;

    const bool otherWindow = otherSession(pid);

    // The desktop app now ships content at least as new as the active release.
    if (active && verify(active).value.Sequence <= baselineSequence) {
        if (Error error = saveState(std::nullopt, std::nullopt, false, highest)) return error;
        active.reset();
        previous.reset();
        trial = false;
    }

    // The last promotion was never acknowledged.
    bool recovered = false;
    if (!otherWindow && trial) {
        if (Error error = saveState(previous, std::nullopt, false, highest)) return error;
        active = std::move(previous);
        previous.reset();
        trial = false;
        recovered = true;
    }

    std::string message;
    if (!otherWindow && !recovered) {
        const std::string readyPath = storePath(layout::kReady);
        Envelope staged;
        Error failure = readJSON(readyPath, staged);
        if (!failure || !failure.isNotFound()) {
            Outcome<Release> release;
            if (!failure) {
                release = verify(staged);
                failure = release.error;
            }
            if (!failure && release.value.Sequence <= std::max(baselineSequence, highest)) {
                platform::removeFile(readyPath);
            } else {
                if (!failure) failure = checkContent(release.value);
                if (!failure) {
                    if (Error error = backup(release.value.Sequence)) {
                        failure = Error::failure("save backup failed: " + error.message());
                    }
                }
                if (!failure) failure = saveState(staged, active, true, release.value.Sequence);
                if (failure) {
                    message = "Update not installed: " + failure.message();
                } else {
                    platform::removeFile(readyPath);
                    highest = release.value.Sequence;
                    trial = true;
                    previous = std::move(active);
                    active = std::move(staged);
                }
            }
        }
    }

    Result answer{{"status", "baseline"}, {"version", baselineVersion}};
    if (active) {
        Outcome<Release> release = verify(active);
        Error broken = release.error ? release.error : checkContent(release.value);
        if (broken) {
            if (otherWindow) return broken;
            std::optional<Envelope> fallback = usable(*this, previous) ? previous : std::nullopt;
            if (Error error = saveState(fallback, std::nullopt, false, highest)) return error;
            active = std::move(fallback);
            previous.reset();
            trial = false;
            if (active) release = verify(active);
        }
        if (active) {
            answer = releaseResult("active", release.value);
            answer["path"] = std::string(layout::kStore) + "/" + layout::kContent + "/" + release.value.SHA256 +
                             layout::kContentExtension;
        }
    }

    if (!message.empty()) answer["message"] = message;
    if (trial) answer["trial"] = "yes";
    if (recovered) answer["recovered"] = "yes";
    if (otherWindow) answer["other_session"] = "yes";

    const std::string marker = platform::joinPath(storePath(layout::kSessions), std::to_string(pid));
    if (Error error = atomicWrite(marker, kMarker)) return error;
    return answer;
}

}  // namespace lumora
