// Base64 in the standard alphabet with "=" padding (RFC 4648), as used for
// release payloads, signatures and keys.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace lumora {

// Encodes bytes as padded base64 without line breaks.
std::string base64Encode(std::string_view bytes);

// Decodes padded base64. Carriage returns and line feeds anywhere in the
// text are skipped; any other character outside the alphabet, or wrong
// padding, fails with "illegal base64 data at input byte N" (N counts the
// bytes of the text as given). Unused low bits in the last character may be
// non-zero. Empty text gives zero bytes.
Outcome<std::string> base64Decode(std::string_view text);

}  // namespace lumora
