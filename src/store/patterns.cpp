/*
 * Implements the three whole-text matchers as single forward scans with no backtracking.
 */
#include "store/patterns.h"

#include <cstddef>

namespace lumora {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// Consumes one or more digits starting at `at`; false when there is none.
bool digitRun(std::string_view text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at > start;
}

}  // namespace

bool matchesHash(std::string_view text) {
    // Upper-case hex digits are refused, so only the lower-case spelling of a digest matches.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!isLowerHex(c)) return false;
    }
    return true;
}

bool matchesVersion(std::string_view text) {
    size_t at = 0;
    // Each of the three parts needs at least one digit, with a dot before the second and third:
    // "1.2.3" passes, while "1.2." and "1..3" fail.
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        if (!digitRun(text, at)) return false;
    }
    // After the three parts, only the end of the text or a hyphen may follow.
    if (at == text.size()) return true;
    if (text[at] != '-') return false;
    ++at;
    // A bare trailing hyphen, as in "1.2.3-", is refused; "1.2.3-rc.1" passes.
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (!isLetter(c) && !isDigit(c) && c != '.' && c != '-') return false;
    }
    return true;
}

bool matchesJob(std::string_view text) {
    if (text.empty() || text.size() > 80) return false;
    for (char c : text) {
        if (!isLetter(c) && !isDigit(c) && c != '-') return false;
    }
    return true;
}

}  // namespace lumora
