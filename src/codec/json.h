// The JSON codec for described records (see json_fields.h).
//
// Reading: the input is exactly one JSON value with optional white space
// around it. A record is read from an object; null in its place leaves the
// record unchanged. Members match fields by key, also when they differ only
// in letter case (Unicode simple case folding); other members are checked
// and ignored; of repeated members each is applied in turn, and a repeated
// nested record decodes into the one already present. null leaves a text,
// integer or boolean field unchanged and makes a nested record absent. Text
// fields take strings, integer fields integral numbers within signed 64
// bits, boolean fields true and false, nested records objects; anything
// else fails. Fields that no member sets keep their values. On failure the
// record holds what was decoded before it.
//
// Writing: compact, one object per record with members in field order,
// absent nested records left out.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/json_fields.h"
#include "codec/json_indent.h"

namespace lumora::json {

// The entry points behind the templates below.
Error decodeFields(std::string_view bytes, const Fields& fields);
std::string encodeFields(const Fields& fields);

template <class R>
Error decode(std::string_view bytes, R& record) {
    Fields fields;
    describe(fields, record);
    return decodeFields(bytes, fields);
}

template <class R>
std::string encode(const R& record) {
    Fields fields;
    // describe only takes the addresses of the fields; encoding reads them.
    describe(fields, const_cast<R&>(record));
    return encodeFields(fields);
}

// The encoding laid out by indent(), as in files that people read.
template <class R>
std::string encodeIndented(const R& record) {
    return indent(encode(record));
}

}  // namespace lumora::json
