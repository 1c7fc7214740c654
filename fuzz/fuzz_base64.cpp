// Decodes arbitrary text as base64; whatever decodes must survive an
// encode-decode round trip, and the canonical text must decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const lumora::Outcome<std::string> decoded = lumora::base64Decode(input);
    if (!decoded.ok()) {
        return 0;
    }
    const std::string encoded = lumora::base64Encode(decoded.value);
    const lumora::Outcome<std::string> again = lumora::base64Decode(encoded);
    if (!again.ok() || again.value != decoded.value || lumora::base64Encode(again.value) != encoded) {
        std::abort();
    }
    return 0;
}
