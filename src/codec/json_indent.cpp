#include "codec/json_indent.h"

namespace lumora::json {

namespace {

void newLine(std::string& out, std::size_t depth) {
    out += '\n';
    out.append(depth * 2, ' ');
}

}  // namespace

std::string indent(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 4);
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out += c;
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[': {
                out += c;
                const char closer = c == '{' ? '}' : ']';
                if (i + 1 < compact.size() && compact[i + 1] == closer) {
                    out += closer;  // empty stays on one line
                    ++i;
                } else {
                    ++depth;
                    newLine(out, depth);
                }
                break;
            }
            case '}':
            case ']':
                if (depth > 0) {
                    --depth;
                }
                newLine(out, depth);
                out += c;
                break;
            case ',':
                out += c;
                newLine(out, depth);
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace lumora::json
