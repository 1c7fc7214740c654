// Every record the program reads from JSON (the feed's and the ready
// file's Envelope, the signed Release, the State file), decoded from
// arbitrary bytes: whatever decodes must encode, decode back to equal
// values, and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json.h"
#include "lifecycle/state.h"
#include "trust/release.h"

namespace {

bool same(const lumora::Envelope& a, const lumora::Envelope& b) {
    return a.Payload == b.Payload && a.Signature == b.Signature;
}

bool same(const std::optional<lumora::Envelope>& a, const std::optional<lumora::Envelope>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

bool same(const lumora::Release& a, const lumora::Release& b) {
    return a.Schema == b.Schema && a.Sequence == b.Sequence && a.Version == b.Version && a.Source == b.Source &&
           a.Runtime == b.Runtime && a.URL == b.URL && a.SHA256 == b.SHA256 && a.Bytes == b.Bytes &&
           a.Notes == b.Notes;
}

bool same(const lumora::State& a, const lumora::State& b) {
    return same(a.Active, b.Active) && same(a.Previous, b.Previous) && a.Trial == b.Trial && a.Highest == b.Highest;
}

template <class Record>
void roundTrip(std::string_view input) {
    Record first;
    if (lumora::json::decode(input, first)) return;
    const std::string encoded = lumora::json::encode(first);
    Record second;
    if (lumora::json::decode(encoded, second)) std::abort();
    if (!same(first, second)) std::abort();
    if (lumora::json::encode(second) != encoded) std::abort();
    // The indented form that people read decodes to the same record.
    Record third;
    if (lumora::json::decode(lumora::json::encodeIndented(first), third) || !same(first, third)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    roundTrip<lumora::Envelope>(input);
    roundTrip<lumora::Release>(input);
    roundTrip<lumora::State>(input);
    return 0;
}
