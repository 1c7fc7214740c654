/*
 * Reads JSON text token by token through one position, pos_, that every read method moves forward
 * and that error messages report as a byte offset. skipValue walks a value of any shape with an
 * explicit stack of open brackets and calls the same readString, readNumber, readBoolean and
 * readNull that callers use for single tokens. checkDocument runs skipValue over the whole input
 * and then rewinds to offset 0. Callers who descend into objects themselves pair enterObject with
 * leaveObject, so depth_ counts their levels; checkDepth adds skipValue's own open containers to
 * that count before comparing with maxDepth.
 */
#include "codec/json_reader.h"

#include <cstdint>

#include "codec/utf8.h"

namespace lumora::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The result -1 marks a byte that is not a hex digit, which readHex4 tests for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "character 'x'" for printable ASCII, "byte 0xNN" for anything else.
std::string describeByte(char c) {
    const unsigned byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("character '") + c + "'";
    }
    static constexpr char digits[] = "0123456789abcdef";
    // High nibble first: a line feed, for example, is reported as "byte 0x0a".
    return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 0xF];
}

Error endOfInput() { return Error::failure("json: unexpected end of input"); }

}  // namespace

// ValueKind::none and any value outside the enumerators fall through to "nothing".
std::string_view kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::string: return "string";
        case ValueKind::number: return "number";
        case ValueKind::object: return "object";
        case ValueKind::array: return "array";
        case ValueKind::boolean: return "boolean";
        case ValueKind::null: return "null";
        case ValueKind::none: break;
    }
    return "nothing";
}

void Reader::skipSpace() {
    while (pos_ < input_.size()) {
        const char c = input_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

// Only one byte is looked at, so "tx" still reports boolean; the read method for that kind then
// fails at the bad byte.
ValueKind Reader::peekKind() const {
    if (atEnd()) {
        return ValueKind::none;
    }
    const char c = input_[pos_];
    switch (c) {
        case '"': return ValueKind::string;
        case '{': return ValueKind::object;
        case '[': return ValueKind::array;
        case 't':
        case 'f': return ValueKind::boolean;
        case 'n': return ValueKind::null;
        default: break;
    }
    if (c == '-' || isDigit(c)) {
        return ValueKind::number;
    }
    return ValueKind::none;
}

bool Reader::consume(char c) {
    if (pos_ < input_.size() && input_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

Error Reader::unexpected() const {
    if (atEnd()) {
        return endOfInput();
    }
    return Error::failure("json: invalid " + describeByte(input_[pos_]) + " at offset " + std::to_string(pos_));
}

// extra counts levels about to open on top of depth_: with depth_ 999, extra 1 passes (1000 is not
// above 1000) and extra 2 fails.
Error Reader::checkDepth(std::size_t extra) const {
    if (depth_ + extra > maxDepth) {
        return Error::failure("json: nesting deeper than " + std::to_string(maxDepth) + " levels at offset " +
                              std::to_string(pos_));
    }
    return {};
}

// Both counters are reset so the check does not depend on earlier reads. On failure pos_ is left
// at the failing byte; only success rewinds it.
Error Reader::checkDocument() {
    pos_ = 0;
    depth_ = 0;
    skipSpace();
    if (Error e = skipValue()) {
        return e;
    }
    skipSpace();
    // Rejects trailing content, e.g. "1 2" fails at offset 2.
    if (!atEnd()) {
        return Error::failure("json: invalid " + describeByte(input_[pos_]) + " after top-level value at offset " +
                              std::to_string(pos_));
    }
    pos_ = 0;
    return {};
}

Error Reader::enterObject() {
    if (Error e = checkDepth(1)) {
        return e;
    }
    if (!consume('{')) {
        return unexpected();
    }
    ++depth_;
    return {};
}

Error Reader::skipValue() {
    // Open containers, innermost last: '{' or '['. Kept as a small stack
    // instead of recursing so that depth costs no call frames.
    std::string open;
    for (;;) {
        // A value is expected here.
        skipSpace();
        switch (peekKind()) {
            case ValueKind::object:
            case ValueKind::array: {
                // open.size() + 1 counts the containers this call already has open plus the one
                // starting here, on top of depth_ from enterObject.
                if (Error e = checkDepth(open.size() + 1)) {
                    return e;
                }
                // peekKind returned object or array, so a byte is present at pos_.
                const char opener = input_[pos_++];
                skipSpace();
                // "{ }" or "[]" is finished at once and nothing is pushed, so every entry in open
                // is a container still waiting for a comma or its closer.
                if (consume(opener == '{' ? '}' : ']')) {
                    break;  // an empty container is a complete value
                }
                open += opener;
                if (opener == '{') {
                    // For an object the first member name and colon are read here, so the next
                    // pass of the loop reads that member's value.
                    if (Error e = skipMemberName()) {
                        return e;
                    }
                }
                continue;  // read the first element or member value
            }
            case ValueKind::string:
                if (Error e = readString(nullptr)) {
                    return e;
                }
                break;
            case ValueKind::number: {
                std::string_view text;
                if (Error e = readNumber(text)) {
                    return e;
                }
                break;
            }
            case ValueKind::boolean: {
                bool ignored = false;
                if (Error e = readBoolean(ignored)) {
                    return e;
                }
                break;
            }
            case ValueKind::null:
                if (Error e = readNull()) {
                    return e;
                }
                break;
            case ValueKind::none:
                return unexpected();
        }

        // A value is complete: close containers until one goes on.
        for (;;) {
            // With nothing open the value that started this call is complete; pos_ is just past it
            // and trailing space is not skipped.
            if (open.empty()) {
                return {};
            }
            skipSpace();
            const char opener = open.back();
            // A closed container is itself a finished value in its parent, so the loop checks the
            // parent next: in "[[1]]" both brackets close here, one after the other.
            if (consume(opener == '{' ? '}' : ']')) {
                open.pop_back();
                continue;
            }
            // After a comma the outer loop expects a value, so "[1,]" fails there when peekKind
            // reports none for the closing bracket.
            if (!consume(',')) {
                return unexpected();
            }
            if (opener == '{') {
                if (Error e = skipMemberName()) {
                    return e;
                }
            }
            break;  // read the next element or member value
        }
    }
}

Error Reader::skipMemberName() {
    skipSpace();
    if (peekKind() != ValueKind::string) {
        return unexpected();
    }
    if (Error e = readString(nullptr)) {
        return e;
    }
    skipSpace();
    if (!consume(':')) {
        return unexpected();
    }
    return {};
}

Error Reader::readString(std::string* out) {
    if (!consume('"')) {
        return unexpected();
    }
    for (;;) {
        // Copy a run of plain printable ASCII in one step.
        const std::size_t runStart = pos_;
        // The fast run stops at control bytes, non-ASCII bytes, the quotation mark and the
        // backslash, each of which is handled below.
        while (pos_ < input_.size()) {
            const unsigned byte = static_cast<unsigned char>(input_[pos_]);
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                break;
            }
            ++pos_;
        }
        // With out null, nothing is copied, but every check below still runs, so skipping
        // validates exactly as reading does.
        if (out != nullptr && pos_ > runStart) {
            out->append(input_.data() + runStart, pos_ - runStart);
        }
        if (atEnd()) {
            return endOfInput();
        }
        const unsigned byte = static_cast<unsigned char>(input_[pos_]);
        if (byte == '"') {
            ++pos_;
            return {};
        }
        // Raw control bytes below 0x20 are rejected; inside a string they must be escaped.
        if (byte < 0x20) {
            return Error::failure("json: invalid control " + describeByte(input_[pos_]) + " in string at offset " +
                                  std::to_string(pos_));
        }
        if (byte >= 0x80) {
            // A length of 0 means the byte starts no well-formed sequence: one U+FFFD is written
            // and only that byte is consumed, so malformed UTF-8 never fails the read.
            const std::size_t length = utf8::sequenceLength(input_, pos_);
            if (out != nullptr) {
                if (length == 0) {
                    *out += utf8::replacement;
                } else {
                    out->append(input_.data() + pos_, length);
                }
            }
            pos_ += length == 0 ? 1 : length;
            continue;
        }

        // An escape sequence.
        const std::size_t escapeStart = pos_;
        ++pos_;
        if (atEnd()) {
            return endOfInput();
        }
        // pos_ now lies past the escape letter; errors for a bad letter report escapeStart, the
        // offset of the backslash.
        const char kind = input_[pos_++];
        char decoded = 0;
        switch (kind) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': break;
            default:
                return Error::failure("json: invalid escape in string at offset " + std::to_string(escapeStart));
        }
        if (kind != 'u') {
            if (out != nullptr) {
                *out += decoded;
            }
            continue;
        }

        // \uXXXX, possibly the first half of a surrogate pair.
        auto readHex4 = [this](char32_t& unit) -> Error {
            unit = 0;
            for (int i = 0; i < 4; ++i) {
                if (atEnd()) {
                    return endOfInput();
                }
                const int digit = hexValue(input_[pos_]);
                if (digit < 0) {
                    return Error::failure("json: invalid " + describeByte(input_[pos_]) +
                                          " in \\u escape at offset " + std::to_string(pos_));
                }
                unit = unit * 16 + static_cast<char32_t>(digit);
                ++pos_;
            }
            return {};
        };
        char32_t unit = 0;
        if (Error e = readHex4(unit)) {
            return e;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && pos_ + 1 < input_.size() && input_[pos_] == '\\' &&
            input_[pos_ + 1] == 'u') {
            // Look at the next escape; it is consumed only when it completes the pair.
            const std::size_t save = pos_;
            pos_ += 2;
            char32_t low = 0;
            // A bad digit here fails the read, as it would when this escape was read on its own.
            if (Error e = readHex4(low)) {
                return e;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // Rewinding lets the next pass read the second escape as its own unit, while this
                // high surrogate stays unpaired.
                pos_ = save;
            }
        }
        if (out != nullptr) {
            utf8::appendCodePoint(*out, unit);  // a lone surrogate becomes U+FFFD
        }
    }
}

// The returned text is a view into the input and is valid only while the input is.
Error Reader::readNumber(std::string_view& text) {
    const std::size_t start = pos_;
    // An optional minus only; a leading "+" reaches the digit test below and fails there.
    consume('-');
    // For "01" only "0" is taken; the "1" is left for the caller, so skipValue or checkDocument
    // rejects it as the next byte.
    if (consume('0')) {
        // A leading zero stands alone.
    } else if (!atEnd() && isDigit(input_[pos_]) ) {
        while (!atEnd() && isDigit(input_[pos_])) {
            ++pos_;
        }
    } else {
        return unexpected();
    }
    if (consume('.')) {
        if (atEnd() || !isDigit(input_[pos_])) {
            return unexpected();
        }
        while (!atEnd() && isDigit(input_[pos_])) {
            ++pos_;
        }
    }
    // The exponent accepts at most one sign, then needs at least one digit.
    if (consume('e') || consume('E')) {
        if (!consume('+')) {
            consume('-');
        }
        if (atEnd() || !isDigit(input_[pos_])) {
            return unexpected();
        }
        while (!atEnd() && isDigit(input_[pos_])) {
            ++pos_;
        }
    }
    text = input_.substr(start, pos_ - start);
    return {};
}

// Consumes byte by byte, so a mismatch is reported at the first wrong byte, and "nul" fails as end
// of input.
Error Reader::readLiteral(std::string_view word) {
    for (const char expected : word) {
        if (!consume(expected)) {
            return unexpected();
        }
    }
    return {};
}

// Any byte other than 't' is checked against "false", so a non-boolean reports the mismatching
// byte.
Error Reader::readBoolean(bool& value) {
    if (!atEnd() && input_[pos_] == 't') {
        value = true;
        return readLiteral("true");
    }
    value = false;
    return readLiteral("false");
}

Error Reader::readNull() { return readLiteral("null"); }

}  // namespace lumora::json
