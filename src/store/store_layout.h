// Names inside the update store, which lies in the game's save directory.
#pragma once

namespace lumora::layout {

// The store directory inside the save root; init creates it along with the content, backups and
// sessions directories within it.
inline constexpr const char* kStore = ".lumora-updates-v1";
// The lock file name that Engine::lock takes.
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kState = "state.json";
inline constexpr const char* kReady = "ready.json";
inline constexpr const char* kContent = "content";
inline constexpr const char* kBackups = "backups";
inline constexpr const char* kSessions = "sessions";
// Content archives are named by a release's SHA256 followed by this extension.
inline constexpr const char* kContentExtension = ".love";
inline constexpr const char* kResultPrefix = "result-";
inline constexpr const char* kProgressPrefix = "progress-";
inline constexpr const char* kAnswerExtension = ".txt";
inline constexpr const char* kDownloadPrefix = ".download-";

}  // namespace lumora::layout
