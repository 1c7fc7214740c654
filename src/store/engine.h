// The Engine: the configuration of one request and the owner of every game
// operation. Its operations are implemented beside the subsystem they belong
// to (store, trust, lifecycle).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/http_client.h"
#include "platform/filesystem.h"
#include "store/result.h"
#include "trust/release.h"

namespace lumora {

// Called with the bytes received so far and the bytes expected.
using ProgressReporter = std::function<void(int64_t bytes, int64_t total)>;

// What loadState returns.
struct LoadedState {
    std::optional<Envelope> active;
    std::optional<Envelope> previous;
    bool trial = false;
    int64_t highest = 0;
    Error error;
};

// What fetch returns: the feed's envelope and the release verify made of it.
struct Fetched {
    Envelope envelope;
    Release release;
    Error error;
};

class Engine {
public:
    std::string root;              // absolute path of the game's save directory
    std::string feedURL;           // address of the signed release feed
    std::string baselineVersion;   // version of the content shipped with the app
    int64_t baselineSequence = 0;  // release sequence of that content
    std::string publicKey;         // 32-byte Ed25519 key releases must verify against
    std::optional<net::Client> client;
    bool allowHTTP = false;

    // Store preparation: configuration check, the four store directories,
    // the shared HTTP client.
    Error init();
    // Absolute path of a release's content archive.
    std::string content(const Release& release) const;
    // Path of a name directly inside the update store.
    std::string storePath(const std::string& name) const;
    // Takes the busy lock without waiting.
    Outcome<platform::UnlockAction> lock() const;

    // The only way from an envelope to a trusted release.
    Outcome<Release> verify(const std::optional<Envelope>& envelope) const;
    // Proves that a release's archive in the store is the one it names.
    Error checkContent(const Release& release) const;

    LoadedState loadState() const;
    Error saveState(const std::optional<Envelope>& active, const std::optional<Envelope>& previous, bool trial,
                    int64_t highest) const;
    bool otherSession(int64_t pid) const;

    Fetched fetch() const;
    Outcome<Result> Check();
    Outcome<Result> Stage(const ProgressReporter& progress);
    Outcome<Result> Boot(int64_t pid);
    Error backup(int64_t sequence);
    Outcome<Result> Ack(int64_t sequence);
    Outcome<Result> Rollback(int64_t pid);
};

// The shared HTTP client: 900-second limit per request and the redirect policy.
net::Client newClient();

}  // namespace lumora
