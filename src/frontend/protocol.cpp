/*
 * Encodes a Result as the line format of answer files, escaping every value so it cannot hold a
 * TAB, line feed or space.
 */
#include "frontend/protocol.h"

namespace lumora {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string escapeValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high nibble comes first, so byte 0xE9 gives "%E9" and a TAB (0x09) gives "%09".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string protocol(const Result& result) {
    std::string out;
    // Keys are written unescaped, in the order the Result iterates.
    for (const auto& [key, value] : result) {
        out += key;
        out += '\t';
        out += escapeValue(value);
        out += '\n';
    }
    return out;
}

}  // namespace lumora
