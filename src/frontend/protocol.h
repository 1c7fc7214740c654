// The text encoding of result and progress files: one line per entry, the
// key, a TAB, the escaped value and a line feed.
#pragma once

#include <string>

#include "store/result.h"

namespace lumora {

std::string protocol(const Result& result);

// Escapes a value byte by byte: letters, digits, "-", ".", "_" and "~" stay;
// a space becomes "+"; every other byte becomes "%" and two upper-case hex
// digits.
std::string escapeValue(const std::string& value);

}  // namespace lumora
