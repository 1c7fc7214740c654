// Matching of JSON member names to field keys.
#pragma once

#include <string_view>

namespace lumora::json {

// True when a member name (well-formed UTF-8) equals an ASCII key under
// Unicode simple case folding. Besides the ASCII letters, exactly two
// characters fold onto ASCII: U+017F LATIN SMALL LETTER LONG S onto "s" and
// U+212A KELVIN SIGN onto "k". Every other character must match exactly.
bool keyMatches(std::string_view memberName, std::string_view key);

}  // namespace lumora::json
