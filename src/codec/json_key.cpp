/*
 * Compares a member name with an ASCII key one key character at a time, folding ASCII letters on
 * both sides. A multi-byte sequence in the name matches only when it is one of the two sequences
 * allowed to stand for "s" or "k". The name must be used up exactly when the key ends.
 */
#include "codec/json_key.h"

namespace lumora::json {

namespace {

char foldASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view longS = "\xC5\xBF";     // U+017F
constexpr std::string_view kelvin = "\xE2\x84\xAA";  // U+212A

}  // namespace

bool keyMatches(std::string_view memberName, std::string_view key) {
    std::size_t pos = 0;
    for (const char k : key) {
        if (pos >= memberName.size()) {
            return false;
        }
        const char want = foldASCII(k);
        const char c = memberName[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (foldASCII(c) != want) {
                return false;
            }
            ++pos;
            continue;
        }
        const std::string_view rest = memberName.substr(pos);
        // want is already folded, so a key holding "S" or "s" accepts the long s; pos then moves
        // past the whole sequence, so a matching name may be longer in bytes than the key.
        if (want == 's' && rest.substr(0, longS.size()) == longS) {
            pos += longS.size();
        } else if (want == 'k' && rest.substr(0, kelvin.size()) == kelvin) {
            pos += kelvin.size();
        } else {
            return false;
        }
    }
    // Rejects names with bytes left over, so key "id" does not match "idx".
    return pos == memberName.size();
}

}  // namespace lumora::json
