// Command-line flags: a named set of text and integer flags.
//
// Syntax: "-name value", "-name=value", "--name value" or "--name=value".
// Parsing stops at the first argument that is not a flag (one that does not
// begin with "-", or a lone "-"), or after a lone "--", which is consumed;
// whatever follows is left alone. A flag given twice keeps its last value.
// Integer values are signed 64-bit: an optional "+" or "-", then decimal
// digits, or a 0x/0X, 0o/0O or 0b/0B prefix, or a leading 0 for octal;
// underscores are not accepted.
//
// A command-line error (an undefined flag, -h/-help/--help, a flag without
// its value, a bad integer, a malformed flag) writes the parser's message
// and a usage summary of every flag to the stream the caller gives, and is
// returned as the failure.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace lumora {

class FlagSet {
public:
    explicit FlagSet(std::string name);

    // Defines a flag. A name defined twice keeps its first definition.
    void text(std::string name, std::string help, std::string defaultValue = {});
    void integer(std::string name, std::string help, int64_t defaultValue = 0);

    // Parses the arguments into the defined flags. On failure the message
    // and the usage summary have been written to `diagnostics`.
    Error parse(std::span<const std::string> args, std::ostream& diagnostics);

    // The value of a defined flag (its default until parsed); the empty
    // text or 0 for a name that is not defined as that type.
    const std::string& textValue(std::string_view name) const;
    int64_t integerValue(std::string_view name) const;

    // "Usage of <set>:" followed by one entry per flag in name order, e.g.
    // "  -root string\n    \tLÖVE save directory\n".
    std::string usage() const;

private:
    enum class Type { text, integer };
    struct Flag {
        std::string name;
        Type type;
        std::string help;
        std::string defaultText;
        int64_t defaultInteger;
        std::string textValue;
        int64_t integerValue;
    };

    Flag* find(std::string_view name);
    const Flag* find(std::string_view name) const;
    Error fail(std::ostream& diagnostics, std::string message) const;

    std::string name_;
    std::vector<Flag> flags_;
};

}  // namespace lumora
