/*
 * Checks and writes UTF-8. sequenceLength tests the sequence starting at one position against the
 * well-formed byte ranges, including the narrower range some lead bytes allow for the second byte.
 * appendCodePoint writes a code point in one to four bytes and writes U+FFFD for values that have
 * no UTF-8 form.
 */
#include "codec/utf8.h"

namespace lumora::utf8 {

namespace {

// Returns false past the end, so a sequence cut off by the end of the text yields 0 instead of
// reading out of bounds.
bool inRange(std::string_view text, std::size_t pos, unsigned low, unsigned high) {
    if (pos >= text.size()) {
        return false;
    }
    const unsigned byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

}  // namespace

std::size_t sequenceLength(std::string_view text, std::size_t pos) {
    const unsigned lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return 1;
    }
    // Range of the second byte and total length, by lead byte.
    unsigned low = 0x80;
    // Only the second byte's range depends on the lead byte; the narrowed ranges below exclude
    // overlong forms, encoded surrogates and values above U+10FFFF.
    unsigned high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if (lead == 0xED) {
        length = 3;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
    } else if (lead == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (lead == 0xF4) {
        length = 4;
        high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else {
        // Continuation bytes, overlong two-byte leads and leads past the last four-byte range all
        // start nothing.
        return 0;
    }
    if (!inRange(text, pos + 1, low, high)) {
        return 0;
    }
    // Every byte after the second must be a plain continuation byte.
    for (std::size_t i = 2; i < length; ++i) {
        if (!inRange(text, pos + i, 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

void appendCodePoint(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        out += replacement;
    } else if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // Example: U+00E9 gives 0xC0 | 0x3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace lumora::utf8
