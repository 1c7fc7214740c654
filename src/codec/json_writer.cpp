/*
 * Builds the pieces of compact JSON output. appendString scans the text once, copying unchanged
 * runs in bulk and splicing in escapes for certain ASCII bytes, for the two separator sequences
 * and for bytes that are not well-formed UTF-8. appendInteger formats integers with std::to_chars.
 */
#include "codec/json_writer.h"

#include <charconv>

#include "codec/utf8.h"

namespace lumora::json {

namespace {

constexpr std::string_view lineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";  // U+2029

// The escape for an ASCII byte, or empty when it is written as it is.
std::string_view asciiEscape(unsigned char byte, char (&buffer)[6]) {
    switch (byte) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '<': return "\\u003c";
        case '>': return "\\u003e";
        case '&': return "\\u0026";
        default: break;
    }
    if (byte < 0x20) {
        static constexpr char digits[] = "0123456789abcdef";
        buffer[0] = '\\';
        buffer[1] = 'u';
        buffer[2] = '0';
        buffer[3] = '0';
        buffer[4] = digits[byte >> 4];
        buffer[5] = digits[byte & 0xF];
        return std::string_view(buffer, 6);
    }
    return {};
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t runStart = 0;  // start of bytes copied unchanged
    std::size_t pos = 0;
    char buffer[6];
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        std::string_view replacement;
        std::size_t consumed = 1;
        if (byte < 0x80) {
            replacement = asciiEscape(byte, buffer);
        } else {
            const std::size_t length = utf8::sequenceLength(text, pos);
            // A malformed byte consumes only itself, so the byte after it is examined on its own.
            if (length == 0) {
                replacement = utf8::replacement;
            } else {
                consumed = length;
                const std::string_view sequence = text.substr(pos, length);
                if (sequence == lineSeparator) {
                    replacement = "\\u2028";
                } else if (sequence == paragraphSeparator) {
                    replacement = "\\u2029";
                }
            }
        }
        // runStart marks the first byte not yet copied; flushing the pending run before each
        // replacement keeps the output in order.
        if (!replacement.empty()) {
            out.append(text.data() + runStart, pos - runStart);
            out += replacement;
            runStart = pos + consumed;
        }
        pos += consumed;
    }
    // Final flush; empty text gives two quotation marks.
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value) {
    // 24 bytes hold any int64_t, whose longest form, INT64_MIN, has 20 characters, so to_chars
    // cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace lumora::json
