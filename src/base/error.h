// Failures travel as values. An Error is either empty (success) or carries
// one message; a missing file or directory is a recognisable kind so that
// callers can treat it as absent.
#pragma once

#include <string>
#include <utility>

namespace lumora {

class Error {
public:
    enum class Kind { none, failure, notFound };

    Error() = default;

    static Error failure(std::string message) { return Error(Kind::failure, std::move(message)); }
    static Error notFound(std::string message) { return Error(Kind::notFound, std::move(message)); }

    // True when this is a failure.
    explicit operator bool() const { return kind_ != Kind::none; }
    bool isNotFound() const { return kind_ == Kind::notFound; }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::none;
    std::string message_;
};

// A value together with the failure that may have prevented it. When
// `error` is set, `value` holds whatever the producer documents (often a
// default-constructed value).
template <class T>
struct Outcome {
    T value{};
    Error error;

    Outcome() = default;
    Outcome(T v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
    Outcome(Error e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
    Outcome(T v, Error e) : value(std::move(v)), error(std::move(e)) {}

    bool ok() const { return !error; }
};

}  // namespace lumora
