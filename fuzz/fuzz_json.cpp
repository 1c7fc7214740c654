// Decodes arbitrary bytes into a record with every kind of field, then
// checks that the record's encoding decodes back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json.h"

namespace {

struct Inner {
    std::string Payload;
    std::string Signature;
    std::int64_t Bytes = 0;
};

void describe(lumora::json::Fields& f, Inner& r) {
    f.text("payload", r.Payload).text("signature", r.Signature).integer("bytes", r.Bytes);
}

struct Outer {
    std::optional<Inner> Active;
    std::optional<Inner> Previous;
    std::string Notes;
    std::int64_t Highest = 0;
    bool Trial = false;
};

void describe(lumora::json::Fields& f, Outer& r) {
    f.optionalRecord("active", r.Active)
        .optionalRecord("previous", r.Previous)
        .text("notes", r.Notes)
        .integer("highest", r.Highest)
        .boolean("trial", r.Trial);
}

bool operator==(const Inner& a, const Inner& b) {
    return a.Payload == b.Payload && a.Signature == b.Signature && a.Bytes == b.Bytes;
}

bool operator==(const Outer& a, const Outer& b) {
    return a.Active == b.Active && a.Previous == b.Previous && a.Notes == b.Notes && a.Highest == b.Highest &&
           a.Trial == b.Trial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Outer first;
    if (lumora::json::decode(input, first)) {
        return 0;
    }
    const std::string encoded = lumora::json::encode(first);
    Outer second;
    if (lumora::json::decode(encoded, second) || !(second == first)) {
        std::abort();
    }
    // Decoded text is well-formed UTF-8, so encoding it again changes nothing.
    if (lumora::json::encode(second) != encoded) {
        std::abort();
    }
    return 0;
}
