// How a record tells the JSON codec about its fields. A record type R gets
// a free function, in R's own namespace, that names each field with its
// JSON key in output order:
//
//   inline void describe(lumora::json::Fields& f, Envelope& e) {
//       f.text("payload", e.Payload).text("signature", e.Signature);
//   }
//
// Keys are ASCII and distinct ignoring letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::json {

class Fields;

// Reaches a nested std::optional<R> without knowing R.
struct RecordAccess {
    bool (*present)(const void* optional);
    void (*reset)(void* optional);
    void* (*ensure)(void* optional);  // makes a default R when absent; returns the R
    void* (*get)(void* optional);     // the R; only when present
    void (*describe)(Fields& fields, void* record);
};

namespace detail {

template <class R>
struct AccessFor {
    static bool present(const void* optional) { return static_cast<const std::optional<R>*>(optional)->has_value(); }
    static void reset(void* optional) { static_cast<std::optional<R>*>(optional)->reset(); }
    static void* ensure(void* optional) {
        auto& slot = *static_cast<std::optional<R>*>(optional);
        if (!slot) {
            slot.emplace();
        }
        return &*slot;
    }
    static void* get(void* optional) { return &**static_cast<std::optional<R>*>(optional); }
    static void describeRecord(Fields& fields, void* record) { describe(fields, *static_cast<R*>(record)); }

    static constexpr RecordAccess access{&present, &reset, &ensure, &get, &describeRecord};
};

}  // namespace detail

class Fields {
public:
    enum class Kind { text, integer, boolean, record };

    struct Field {
        std::string_view key;
        Kind kind;
        void* target;                 // std::string, std::int64_t, bool or std::optional<R>
        const RecordAccess* record;   // only for Kind::record
    };

    Fields& text(std::string_view key, std::string& value) { return add(key, Kind::text, &value, nullptr); }
    Fields& integer(std::string_view key, std::int64_t& value) { return add(key, Kind::integer, &value, nullptr); }
    Fields& boolean(std::string_view key, bool& value) { return add(key, Kind::boolean, &value, nullptr); }

    // A nested record that is left out of the output when absent. R has a
    // describe function of its own.
    template <class R>
    Fields& optionalRecord(std::string_view key, std::optional<R>& value) {
        return add(key, Kind::record, &value, &detail::AccessFor<R>::access);
    }

    const std::vector<Field>& list() const { return fields_; }

    // The field that a member name selects: an exact match of the key, or
    // else a match under Unicode simple case folding; null when none does.
    const Field* find(std::string_view memberName) const;

private:
    Fields& add(std::string_view key, Kind kind, void* target, const RecordAccess* record) {
        fields_.push_back(Field{key, kind, target, record});
        return *this;
    }

    std::vector<Field> fields_;
};

}  // namespace lumora::json
