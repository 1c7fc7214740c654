// The URL policy on arbitrary bytes: never crashes, answers the same twice,
// and whatever it accepts without plain HTTP it also accepts with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/secure_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumora::Error strict = lumora::secureURL(text, false);
    const lumora::Error again = lumora::secureURL(text, false);
    const lumora::Error lenient = lumora::secureURL(text, true);
    if (static_cast<bool>(strict) != static_cast<bool>(again)) std::abort();
    if (!strict && lenient) std::abort();
    if (strict && strict.message() != "update URL must use HTTPS without credentials or fragments") std::abort();
    return 0;
}
