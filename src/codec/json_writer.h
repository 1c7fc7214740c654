// The pieces of compact JSON output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::json {

// Appends text as a JSON string in quotation marks. Escaped: the quotation
// mark and backslash; \b \f \n \r \t; other characters below U+0020 as
// \u00xx in lower-case hex; "<", ">", "&" as \u003c, \u003e, \u0026; U+2028
// and U+2029 as \u2028 and \u2029. Every byte that is not part of
// well-formed UTF-8 is written as one U+FFFD; all else is copied as it is.
void appendString(std::string& out, std::string_view text);

// Appends an integer in plain decimal.
void appendInteger(std::string& out, std::int64_t value);

}  // namespace lumora::json
