/*
 * Validates update URLs with a hand-written parser. wellFormed rejects bytes outside printable
 * ASCII, strips an empty fragment and reads the scheme. It then requires "//" and checks the
 * authority, path and query, each against its own character rules. The authority is either a
 * bracketed IP literal or a registered name, with an optional port. secureURL accepts the scheme
 * that comes back only when it is "https", or "http" when allowed, and gives the single refusal
 * message for every failure.
 */
#include "store/secure_url.h"

#include <cstddef>
#include <cstdint>

namespace lumora {

namespace {

// Every refusal gets this same text, whichever rule failed.
constexpr const char* kRefused = "update URL must use HTTPS without credentials or fragments";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Callers reach this only after isHex, so any other character here lies between 'A' and 'F'.
    return c - 'A' + 10;
}

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// A character RFC 3986 allows in a path segment, other than "%".
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// True when text[at] is "%" followed by two hexadecimal digits.
bool escapeAt(std::string_view text, size_t at) {
    // Checking at + 2 against the size first keeps both lookahead reads inside the text, so a "%4"
    // at the end fails.
    return at + 2 < text.size() && text[at] == '%' && isHex(text[at + 1]) && isHex(text[at + 2]);
}

// Every character passes `allowed`, or is the start of a valid escape.
template <class Allowed>
bool validComponent(std::string_view text, Allowed allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (!escapeAt(text, i)) return false;
            // Skipping the two digits keeps an escaped "%" from starting a new escape: "%25%" is
            // read as "%25" and then a lone "%", which fails.
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool validPath(std::string_view path) {
    return validComponent(path, [](char c) { return isPathChar(c) || c == '/'; });
}

bool validQuery(std::string_view query) {
    return validComponent(query, [](char c) { return isPathChar(c) || c == '/' || c == '?' || c == '[' || c == ']'; });
}

// A registered name or IPv4 address. Percent escapes must stand for
// non-ASCII bytes (an encoded international name); an escaped ASCII
// character has a plain spelling and is refused.
bool validRegName(std::string_view host) {
    if (host.empty()) return false;
    for (size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%') {
            // A first hex digit of 8 or above means a byte of 0x80 or more: "%C3%A9" passes, while
            // "%41" is refused.
            if (!escapeAt(host, i) || hexValue(host[i + 1]) < 8) return false;
            i += 2;
        } else if (!isUnreserved(host[i]) && !isSubDelim(host[i])) {
            return false;
        }
    }
    return true;
}

// A dotted-quad IPv4 address; octets 0 to 255 without leading zeros.
bool validIPv4(std::string_view text) {
    int octets = 0;
    size_t at = 0;
    while (true) {
        const size_t start = at;
        int value = 0;
        while (at < text.size() && isDigit(text[at]) && at - start < 3) value = value * 10 + (text[at++] - '0');
        const size_t length = at - start;
        // "0" alone is allowed but "01" is not, and "256" is over 255.
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return false;
        ++octets;
        // Four octets must end the text exactly, so "1.2.3" and "1.2.3.4.5" both fail.
        if (at == text.size()) return octets == 4;
        if (octets == 4 || text[at] != '.') return false;
        ++at;
    }
}

// The colon-separated groups on one side of "::" (or of a whole address
// without it). Adds the number of 16-bit pieces to `pieces`; the last group
// may be an IPv4 address (two pieces) when `ipv4Last` is set.
bool validGroups(std::string_view text, bool ipv4Last, int& pieces) {
    if (text.empty()) return true;
    size_t at = 0;
    while (true) {
        const size_t colon = text.find(':', at);
        // With no colon left, the group runs to the end of the text and is the last one.
        const std::string_view group = text.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
        const bool last = colon == std::string_view::npos;
        // Only the final group may be a dotted IPv4 address, and only when the caller allows it;
        // it counts as two 16-bit pieces.
        if (last && ipv4Last && group.find('.') != std::string_view::npos) {
            if (!validIPv4(group)) return false;
            pieces += 2;
        } else {
            // A stray colon yields an empty group: in "1::2:" the tail "2:" ends in an empty group
            // and fails.
            if (group.empty() || group.size() > 4) return false;
            for (char c : group) {
                if (!isHex(c)) return false;
            }
            pieces += 1;
        }
        // More than eight pieces can never form an address, so the scan stops at once.
        if (pieces > 8) return false;
        if (last) return true;
        at = colon + 1;
    }
}

bool validIPv6(std::string_view text) {
    const size_t gap = text.find("::");
    int pieces = 0;
    if (gap == std::string_view::npos) {
        // Without "::" the address must supply all eight pieces, for example six groups followed
        // by an IPv4 tail.
        return !text.empty() && validGroups(text, true, pieces) && pieces == 8;
    }
    // A second "::" anywhere after the first is refused, even one that overlaps it as in ":::".
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    const std::string_view head = text.substr(0, gap);
    const std::string_view tail = text.substr(gap + 2);
    // The head may not hold IPv4, and "::" must stand for at least one piece, so both sides
    // together give at most seven: "::" alone gives 0 and passes, while "1:2:3:4:5:6:7::8" gives 8
    // and fails.
    return validGroups(head, false, pieces) && validGroups(tail, true, pieces) && pieces <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool validIPvFuture(std::string_view text) {
    // Four characters is the shortest possible form, as in "v1.x".
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
    size_t at = 1;
    while (at < text.size() && isHex(text[at])) ++at;
    // At least one hex digit must come before the dot, and the dot must follow those digits
    // directly.
    if (at == 1 || at >= text.size() || text[at] != '.') return false;
    ++at;
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
}

// Digits only and at most 65535; empty is allowed.
bool validPort(std::string_view port) {
    uint32_t value = 0;
    for (char c : port) {
        if (!isDigit(c)) return false;
        // Checking after each digit keeps value far below uint32 overflow; leading zeros are
        // accepted, so "0443" passes as 443.
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// The authority after "//": host with optional ":port", no user information.
bool validAuthority(std::string_view authority) {
    // Any "@" means user information, even "@host" with an empty user name.
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (!validIPv6(literal) && !validIPvFuture(literal)) return false;
        const std::string_view after = authority.substr(close + 1);
        // After "]" either nothing follows or a ":" that starts the port.
        if (!after.empty()) {
            if (after[0] != ':') return false;
            hasPort = true;
            port = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        if (!validRegName(authority.substr(0, colon))) return false;
        if (colon != std::string_view::npos) {
            hasPort = true;
            port = authority.substr(colon + 1);
        }
    }
    // An empty port after ":" passes, because validPort accepts empty text.
    return !hasPort || validPort(port);
}

// Only text is folded to lower case, so lower must already be lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Parses and checks everything but the scheme's name, which it returns in
// `scheme`.
bool wellFormed(std::string_view text, std::string_view& scheme) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The bounds 0x20 and below and 0x7f and above cover space, control characters, DEL and
        // every non-ASCII byte.
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }

    // The fragment is found before any other parsing, so a "#" inside the query also starts it.
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        // The fragment must decode to nothing, so it must be empty.
        if (hash + 1 != text.size()) return false;
        text = text.substr(0, hash);
    }

    // The scheme is a letter followed by letters, digits, "+", "-" or ".", and it must end at a
    // ":".
    if (text.empty() || !isAlpha(text[0])) return false;
    size_t at = 1;
    while (at < text.size() && (isAlpha(text[at]) || isDigit(text[at]) || text[at] == '+' || text[at] == '-' ||
                                text[at] == '.')) {
        ++at;
    }
    if (at >= text.size() || text[at] != ':') return false;
    scheme = text.substr(0, at);
    std::string_view rest = text.substr(at + 1);

    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    const size_t authorityEnd = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (!validAuthority(authority)) return false;
    if (authorityEnd == std::string_view::npos) return true;
    rest.remove_prefix(authorityEnd);

    const size_t question = rest.find('?');
    if (!validPath(rest.substr(0, question))) return false;
    return question == std::string_view::npos || validQuery(rest.substr(question + 1));
}

}  // namespace

Error secureURL(std::string_view text, bool allowHTTP) {
    std::string_view scheme;
    if (!wellFormed(text, scheme)) return Error::failure(kRefused);
    if (equalsIgnoringCase(scheme, "https")) return Error();
    if (allowHTTP && equalsIgnoringCase(scheme, "http")) return Error();
    return Error::failure(kRefused);
}

}  // namespace lumora
