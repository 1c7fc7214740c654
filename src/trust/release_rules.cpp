/*
 * Checks a decoded release against fixed limits; all conditions must hold, and the first one that
 * fails ends the check.
 */
#include "trust/release_rules.h"

#include "store/patterns.h"

namespace lumora {

bool meetsMetadataRules(const Release& release) {
    // Sequence and Bytes are bounded from both ends, so zero and negative values also fail.
    return release.Schema == 1 && release.Sequence >= 1 && release.Sequence <= kMaxSequence &&
           versionPattern.matches(release.Version) && hashPattern.matches(release.SHA256) && release.Bytes >= 1 &&
           release.Bytes <= kMaxReleaseBytes && release.Notes.size() <= kMaxNotesBytes &&
           release.Source.size() <= kMaxSourceBytes;
}

}  // namespace lumora
