#include "codec/json.h"

#include <cstdint>
#include <limits>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace lumora::json {

namespace {

// Longest number text quoted in a message.
constexpr std::size_t quotedNumberLimit = 40;

std::string quoteNumber(std::string_view text) {
    if (text.size() <= quotedNumberLimit) {
        return std::string(text);
    }
    return std::string(text.substr(0, quotedNumberLimit)) + "...";
}

std::string_view fieldKindName(Fields::Kind kind) {
    switch (kind) {
        case Fields::Kind::text: return "text";
        case Fields::Kind::integer: return "integer";
        case Fields::Kind::boolean: return "boolean";
        case Fields::Kind::record: return "record";
    }
    return "record";
}

Error wrongKind(ValueKind found, const Fields::Field& field) {
    return Error::failure("json: cannot decode " + std::string(kindName(found)) + " into " +
                          std::string(fieldKindName(field.kind)) + " field \"" + std::string(field.key) + "\"");
}

// Parses a JSON number that must be an integer within signed 64 bits.
Error parseInteger(std::string_view text, const Fields::Field& field, std::int64_t& value) {
    if (text.find_first_of(".eE") != std::string_view::npos) {
        return Error::failure("json: number " + quoteNumber(text) + " is not an integer for field \"" +
                              std::string(field.key) + "\"");
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            return Error::failure("json: number " + quoteNumber(text) + " is out of range for field \"" +
                                  std::string(field.key) + "\"");
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // Two's complement: -2^63 has no positive counterpart.
        value = magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
    } else {
        value = static_cast<std::int64_t>(magnitude);
    }
    return {};
}

Error decodeObject(Reader& reader, const Fields& fields);

Error decodeField(Reader& reader, const Fields::Field& field) {
    const ValueKind found = reader.peekKind();
    if (found == ValueKind::null) {
        if (Error e = reader.readNull()) {
            return e;
        }
        if (field.kind == Fields::Kind::record) {
            field.record->reset(field.target);
        }
        return {};
    }
    switch (field.kind) {
        case Fields::Kind::text: {
            if (found != ValueKind::string) {
                return wrongKind(found, field);
            }
            auto& target = *static_cast<std::string*>(field.target);
            target.clear();
            return reader.readString(&target);
        }
        case Fields::Kind::integer: {
            if (found != ValueKind::number) {
                return wrongKind(found, field);
            }
            std::string_view text;
            if (Error e = reader.readNumber(text)) {
                return e;
            }
            return parseInteger(text, field, *static_cast<std::int64_t*>(field.target));
        }
        case Fields::Kind::boolean: {
            if (found != ValueKind::boolean) {
                return wrongKind(found, field);
            }
            bool value = false;
            if (Error e = reader.readBoolean(value)) {
                return e;
            }
            *static_cast<bool*>(field.target) = value;
            return {};
        }
        case Fields::Kind::record: {
            if (found != ValueKind::object) {
                return wrongKind(found, field);
            }
            Fields nested;
            field.record->describe(nested, field.record->ensure(field.target));
            return decodeObject(reader, nested);
        }
    }
    return {};
}

Error decodeObject(Reader& reader, const Fields& fields) {
    if (Error e = reader.enterObject()) {
        return e;
    }
    reader.skipSpace();
    if (reader.consume('}')) {
        reader.leaveObject();
        return {};
    }
    std::string name;
    for (;;) {
        reader.skipSpace();
        if (reader.peekKind() != ValueKind::string) {
            return reader.unexpected();
        }
        name.clear();
        if (Error e = reader.readString(&name)) {
            return e;
        }
        reader.skipSpace();
        if (!reader.consume(':')) {
            return reader.unexpected();
        }
        reader.skipSpace();
        const Fields::Field* field = fields.find(name);
        if (Error e = field != nullptr ? decodeField(reader, *field) : reader.skipValue()) {
            return e;
        }
        reader.skipSpace();
        if (reader.consume(',')) {
            continue;
        }
        if (reader.consume('}')) {
            reader.leaveObject();
            return {};
        }
        return reader.unexpected();
    }
}

void encodeObject(std::string& out, const Fields& fields) {
    out += '{';
    bool first = true;
    for (const Fields::Field& field : fields.list()) {
        if (field.kind == Fields::Kind::record && !field.record->present(field.target)) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        appendString(out, field.key);
        out += ':';
        switch (field.kind) {
            case Fields::Kind::text:
                appendString(out, *static_cast<const std::string*>(field.target));
                break;
            case Fields::Kind::integer:
                appendInteger(out, *static_cast<const std::int64_t*>(field.target));
                break;
            case Fields::Kind::boolean:
                out += *static_cast<const bool*>(field.target) ? "true" : "false";
                break;
            case Fields::Kind::record: {
                Fields nested;
                field.record->describe(nested, field.record->get(field.target));
                encodeObject(out, nested);
                break;
            }
        }
    }
    out += '}';
}

}  // namespace

Error decodeFields(std::string_view bytes, const Fields& fields) {
    Reader reader(bytes);
    // The whole input is checked first, so that malformed JSON is reported
    // as such and never half applied.
    if (Error e = reader.checkDocument()) {
        return e;
    }
    reader.skipSpace();
    const ValueKind found = reader.peekKind();
    if (found == ValueKind::null) {
        return {};
    }
    if (found != ValueKind::object) {
        return Error::failure("json: cannot decode " + std::string(kindName(found)) + " into a record");
    }
    return decodeObject(reader, fields);
}

std::string encodeFields(const Fields& fields) {
    std::string out;
    encodeObject(out, fields);
    return out;
}

}  // namespace lumora::json
