// The durable file operations every reader and writer of the update store
// uses: whole-file atomic replacement, exclusive creation, the regular-file
// test and size-limited JSON metadata files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/json.h"

namespace lumora {

// Largest metadata file readJSON accepts.
constexpr size_t kMetadataLimit = 65536;

// Replaces the file at `target` with exactly `bytes`, durably. After a
// failure the target is as it was and no temporary file remains.
Error atomicWrite(const std::string& target, std::string_view bytes);

// Renames `source` onto `target`, replacing it, and returns once the change
// is durable.
Error replaceFile(const std::string& source, const std::string& target);

// Creates a new file (which must not exist) holding `bytes`. A failed write
// leaves the partly written file in place.
Error exclusiveWrite(const std::string& path, std::string_view bytes, unsigned mode);

// Succeeds only when `path` is a plain file (links are not followed).
Error regular(const std::string& path);

// The bytes of a metadata file: a regular file of at most kMetadataLimit bytes.
Outcome<std::string> readMetadata(const std::string& path);

// Fills `record` from the JSON document in the file at `path`; members the
// document does not mention keep the values the caller set.
template <class Record>
Error readJSON(const std::string& path, Record& record) {
    Outcome<std::string> bytes = readMetadata(path);
    if (!bytes.ok()) return bytes.error;
    return json::decode(bytes.value, record);
}

// Writes `record` as compact JSON, replacing the file atomically.
template <class Record>
Error writeJSON(const std::string& path, const Record& record) {
    return atomicWrite(path, json::encode(record));
}

}  // namespace lumora
