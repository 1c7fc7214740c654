/*
 * Prepares the update store under root and builds its paths. init checks the configuration,
 * creates the store directories and the HTTP client. content, storePath and lock derive paths from
 * root and the layout names.
 */
#include "store/engine.h"

#include "platform/paths.h"
#include "store/patterns.h"
#include "store/store_layout.h"

namespace lumora {

Error Engine::init() {
    // A key of any length other than 32 bytes, a sequence of zero or below, or a version such as
    // "1.2" stops init before any directory is made.
    if (publicKey.size() != 32 || baselineSequence <= 0 || !versionPattern.matches(baselineVersion)) {
        return Error::failure("updater is not configured");
    }
    const std::string store = platform::joinPath(root, layout::kStore);
    const std::string directories[] = {store, platform::joinPath(store, layout::kContent),
                                       platform::joinPath(store, layout::kBackups),
                                       platform::joinPath(store, layout::kSessions)};
    for (const std::string& directory : directories) {
        if (Error error = platform::makeDirectories(directory, 0700)) return error;
        // Each directory is examined after creation, and anything that is not a directory stops
        // init with an error.
        Outcome<platform::FileKind> kind = platform::examine(directory);
        if (!kind.ok()) return kind.error;
        if (kind.value != platform::FileKind::directory) return Error::failure("unsafe update directory");
    }
    // A client the caller has already set is kept as it is.
    if (!client) client = newClient();
    return {};
}

std::string Engine::storePath(const std::string& name) const {
    return platform::joinPath(root, layout::kStore, name);
}

std::string Engine::content(const Release& release) const {
    // For a release whose SHA256 is h, the archive is root/.lumora-updates-v1/content/h.love.
    return platform::joinPath(root, layout::kStore, layout::kContent, release.SHA256 + layout::kContentExtension);
}

Outcome<platform::UnlockAction> Engine::lock() const {
    return platform::lockFile(storePath(layout::kBusy), "another updater operation is running");
}

}  // namespace lumora
