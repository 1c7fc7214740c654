/*
 * Defines, parses and reports command-line flags. Each definition appends a Flag record to flags_.
 * parse walks the arguments left to right, looks each name up by linear search, and stores the
 * text or, through parseInteger, the integer in the record's current value, which textValue and
 * integerValue then read. Every command-line error except a help request goes through fail, which
 * writes the message and the usage listing to the given stream before returning the message as the
 * Error.
 */
#include "flags/flags.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace lumora {

namespace {

enum class IntegerParse { ok, syntax, range };

// Letters map to 10 through 35, e.g. 'f' to 15, valid only in base 16; 99 for any other byte
// exceeds every base, so the caller needs a single comparison.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Signed 64-bit integer with an optional sign and an optional base prefix
// (0x, 0o, 0b, or a leading 0 for octal).
IntegerParse parseInteger(std::string_view text, int64_t& result) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return IntegerParse::syntax;

    unsigned base = 10;
    // The prefix needs at least one digit after it: "0x" alone falls to the leading-zero branch,
    // and its 'x' then fails as an octal digit.
    if (text[0] == '0' && text.size() >= 3 && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text[0] == '0' && text.size() >= 3 && (text[1] == 'o' || text[1] == 'O')) {
        base = 8;
        text.remove_prefix(2);
    } else if (text[0] == '0' && text.size() >= 3 && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    } else if (text[0] == '0') {
        base = 8;
        // The lone "0" leaves empty text, the loop does nothing and the result is 0; "-0" also
        // gives 0.
        text.remove_prefix(1);  // "0" alone is zero
    }

    // Negative values may reach a magnitude of 2^63 because INT64_MIN has it; positive values stop
    // at 2^63 - 1.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        const int digit = digitValue(c);
        if (digit >= static_cast<int>(base)) return IntegerParse::syntax;
        // After an overflow the rest is still checked, so an overlong value ending in a bad digit
        // reports syntax, not range.
        if (overflow) continue;  // keep checking the syntax of the rest
        // Tested by division so that magnitude * base + digit never wraps: with base 10 and
        // magnitude 922337203685477580, digit 7 still fits (giving INT64_MAX) but digit 8
        // overflows.
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    if (overflow) return IntegerParse::range;
    if (negative) {
        // A magnitude of 2^63 cannot be cast to int64_t and then negated, so INT64_MIN is set
        // directly.
        result = magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        result = static_cast<int64_t>(magnitude);
    }
    return IntegerParse::ok;
}

// The value as a double-quoted text, with quotes, backslashes and control
// characters escaped, so that odd input reads clearly in a message.
std::string quoted(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

void FlagSet::text(std::string name, std::string help, std::string defaultValue) {
    // A second definition of a name is ignored without any message.
    if (find(name)) return;
    // The default is copied here because defaultValue is moved into the record next.
    std::string value = defaultValue;
    flags_.push_back(Flag{std::move(name), Type::text, std::move(help), std::move(defaultValue), 0, std::move(value), 0});
}

void FlagSet::integer(std::string name, std::string help, int64_t defaultValue) {
    if (find(name)) return;
    flags_.push_back(Flag{std::move(name), Type::integer, std::move(help), {}, defaultValue, {}, defaultValue});
}

FlagSet::Flag* FlagSet::find(std::string_view name) {
    for (Flag& flag : flags_) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
    for (const Flag& flag : flags_) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

const std::string& FlagSet::textValue(std::string_view name) const {
    // Static so the returned reference stays valid for names that are undefined or of the other
    // type.
    static const std::string empty;
    const Flag* flag = find(name);
    return flag && flag->type == Type::text ? flag->textValue : empty;
}

int64_t FlagSet::integerValue(std::string_view name) const {
    const Flag* flag = find(name);
    return flag && flag->type == Type::integer ? flag->integerValue : 0;
}

std::string FlagSet::usage() const {
    // Pointers are sorted so flags_ keeps its definition order.
    std::vector<const Flag*> sorted;
    for (const Flag& flag : flags_) sorted.push_back(&flag);
    std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

    std::string out = "Usage of " + name_ + ":\n";
    for (const Flag* flag : sorted) {
        out += "  -" + flag->name + (flag->type == Type::text ? " string" : " int");
        out += "\n    \t";
        // Each line feed in the help continues on a new indented line.
        for (char c : flag->help) out += c == '\n' ? std::string("\n    \t") : std::string(1, c);
        // Only a non-empty text default or a non-zero integer default is printed.
        if (flag->type == Type::text && !flag->defaultText.empty()) {
            out += " (default " + quoted(flag->defaultText) + ")";
        } else if (flag->type == Type::integer && flag->defaultInteger != 0) {
            out += " (default " + std::to_string(flag->defaultInteger) + ")";
        }
        out += '\n';
    }
    return out;
}

Error FlagSet::fail(std::ostream& diagnostics, std::string message) const {
    diagnostics << message << '\n' << usage();
    return Error::failure(std::move(message));
}

Error FlagSet::parse(std::span<const std::string> args, std::ostream& diagnostics) {
    size_t next = 0;
    while (next < args.size()) {
        const std::string& arg = args[next];
        // A short argument such as "-" or one not starting with '-' ends parsing with success,
        // leaving it and the rest unread.
        if (arg.size() < 2 || arg[0] != '-') return Error();
        size_t dashes = 1;
        if (arg[1] == '-') {
            if (arg.size() == 2) return Error();  // "--" ends the flags
            dashes = 2;
        }
        std::string_view name = std::string_view(arg).substr(dashes);
        // Names such as "---x" and "-=x" are malformed.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return fail(diagnostics, "bad flag syntax: " + arg);
        }
        ++next;

        bool hasValue = false;
        std::string_view value;
        // Splits at the first '=': "-a=b=c" gives value "b=c", and "-a=" gives an empty value that
        // still counts as given.
        const size_t equals = name.find('=');
        if (equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }

        Flag* flag = find(name);
        if (!flag) {
            // Help applies only when no flag of that name is defined, so a defined "h" flag takes
            // precedence.
            if (name == "h" || name == "help") {
                diagnostics << usage();
                return Error::failure("flag: help requested");
            }
            return fail(diagnostics, "flag provided but not defined: -" + std::string(name));
        }
        if (!hasValue) {
            if (next == args.size()) return fail(diagnostics, "flag needs an argument: -" + std::string(name));
            // The next argument is taken even when it starts with '-', so "-n -5" sets -5.
            value = args[next++];
        }

        if (flag->type == Type::text) {
            // Each occurrence overwrites the value, so the last one wins.
            flag->textValue = std::string(value);
            continue;
        }
        int64_t number = 0;
        // On a parse error the flag keeps its earlier value and parsing stops.
        switch (parseInteger(value, number)) {
            case IntegerParse::ok:
                flag->integerValue = number;
                break;
            case IntegerParse::syntax:
                return fail(diagnostics, "invalid value " + quoted(value) + " for flag -" + std::string(name) +
                                             ": parse error");
            case IntegerParse::range:
                return fail(diagnostics, "invalid value " + quoted(value) + " for flag -" + std::string(name) +
                                             ": value out of range");
        }
    }
    return Error();
}

}  // namespace lumora
