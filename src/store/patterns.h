// The three fixed text patterns. Each accepts a text only when the whole
// text matches; nothing may follow, not even a line feed. The matchers are
// hand-written single passes, so hostile input costs linear time.
//
//   hashPattern     ^[a-f0-9]{64}$
//   versionPattern  ^[0-9]+\.[0-9]+\.[0-9]+(?:-[A-Za-z0-9.-]+)?$
//   jobPattern      ^[a-zA-Z0-9-]{1,80}$
#pragma once

#include <string_view>

namespace lumora {

// Exactly 64 lower-case hexadecimal digits: a SHA-256 digest.
bool matchesHash(std::string_view text);

// Three dot-separated runs of ASCII digits (leading zeros allowed),
// optionally followed by "-" and a non-empty run of ASCII letters, digits,
// dots and hyphens.
bool matchesVersion(std::string_view text);

// 1 to 80 characters, each an ASCII letter, digit or "-".
bool matchesJob(std::string_view text);

// A named pattern, so that callers read `versionPattern.matches(text)`.
struct Pattern {
    bool (*test)(std::string_view);
    bool matches(std::string_view text) const { return test(text); }
};

inline constexpr Pattern hashPattern{&matchesHash};
inline constexpr Pattern versionPattern{&matchesVersion};
inline constexpr Pattern jobPattern{&matchesJob};

}  // namespace lumora
