// A checked, single-pass reader over JSON text (RFC 8259). It reads one
// token at a time and fails with a short message starting with "json: " at
// the first byte that breaks the grammar. Nesting is limited to
// `json::maxDepth` levels, and nothing recurses, so hostile input can
// neither overflow the stack nor take more than linear time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumora::json {

inline constexpr std::size_t maxDepth = 1000;

// The kind of a JSON value, told by its first character.
enum class ValueKind { string, number, object, array, boolean, null, none };

// "string", "number", "object", "array", "boolean", "null"; "nothing" for none.
std::string_view kindName(ValueKind kind);

class Reader {
public:
    explicit Reader(std::string_view input) : input_(input) {}

    std::size_t offset() const { return pos_; }
    bool atEnd() const { return pos_ >= input_.size(); }

    // Skips white space (space, tab, line feed, carriage return).
    void skipSpace();

    // The kind of value starting at the current position; none when the
    // byte there cannot start a value or the input has ended.
    ValueKind peekKind() const;

    // Consumes c when it is the byte at the current position.
    bool consume(char c);

    // The failure for the byte at the current position: the end of the
    // input, or an invalid character.
    Error unexpected() const;

    // Checks that the whole input is exactly one JSON value with optional
    // white space around it, then returns to the start of the input.
    Error checkDocument();

    // Reads over one value of any kind, checking it.
    Error skipValue();

    // Reads a string; appends its decoded text to out unless out is null.
    // Escapes are decoded, unpaired surrogate escapes and bytes that are not
    // well-formed UTF-8 become U+FFFD (one per byte).
    Error readString(std::string* out);

    // Reads a number and hands back its text.
    Error readNumber(std::string_view& text);

    // Reads true or false.
    Error readBoolean(bool& value);

    // Reads null.
    Error readNull();

    // Consumes the opening brace of an object, one level deeper.
    Error enterObject();
    // Called after the closing brace of an object entered with enterObject.
    void leaveObject() { --depth_; }

private:
    Error readLiteral(std::string_view word);
    // Skips a member name and the colon after it.
    Error skipMemberName();
    Error checkDepth(std::size_t extra) const;

    std::string_view input_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace lumora::json
