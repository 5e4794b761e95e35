#pragma once
// The one result of a host-side call that can fail: a value (or nothing),
// or the text that says why not, as the menu, a notice, a message box or the
// log shows it. A failure is a failure even with an empty text, so no caller
// has to guess from a text or a number. Results the guest sees (memory-card
// and DVD codes) and file formats keep their own codes.
//
//     support::Result<> save(const Settings& s);      // nothing, or why not
//     support::Result<long> sendReport(...);          // a value, or why not
//
//     if (support::Result<> r = save(s); !r) showError(r.error());
//     return support::fail("could not write " + name);

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace support {

// What a failing call returns: any Result takes it.
struct Failure {
    std::string text;
};
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <typename T = void>
class [[nodiscard]] Result {
public:
    // A success, from anything a T is made of.
    template <typename U = T, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<U>, Result> &&
                                                          !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
                                                          std::is_constructible_v<T, U&&>>>
    Result(U&& value) : value_(std::in_place, std::forward<U>(value)) {}
    Result(Failure failure) : error_(std::move(failure.text)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value of a success; only asked of one.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Why the call failed; empty on success.
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), error_(std::move(failure.text)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace support
