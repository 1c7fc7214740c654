// Well-formed UTF-8 (Unicode table 3-7): no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::utf8 {

// U+FFFD REPLACEMENT CHARACTER, which stands in for each byte that is not
// part of well-formed UTF-8.
inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length (1 to 4) of the well-formed sequence that starts at text[pos], or 0
// when the byte there does not start one. pos must be inside text.
std::size_t sequenceLength(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF are appended as U+FFFD.
void appendCodePoint(std::string& out, char32_t codePoint);

}  // namespace lumora::utf8
