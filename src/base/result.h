// SPDX-License-Identifier: GPL-3.0-or-later
// The one way a library tells its caller that something failed: a function
// that can fail returns zt::Result<T>, which holds either the value or an
// Error. The error carries the message it was made from (which library's
// table and which entry), the German text for the user, already filled in,
// and an English detail for the log and --verbose. Nothing else travels
// across a library's boundary: no error out-parameters, no public lastError,
// no exceptions.
#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace zt {

// The library whose message table an error's text comes from.
enum class MsgDomain : uint8_t {
    None,
    Base,
    Core,
    Security,
    Server,
    Text,
    Exchange,
    Search,
    Reminders,
    Remote,
    Print,
    Script,
    Ui,
    DocServer,
    Tool,
    Import,     // the imports from other programs (exchange/import)
};

// One entry of one library's message table.
struct MsgId {
    MsgDomain domain = MsgDomain::None;
    int code = 0;
    friend bool operator==(const MsgId&, const MsgId&) = default;
};

struct Error {
    MsgId id;
    std::string text;    // German, UTF-8: what the user is shown
    std::string detail;  // English: for the log and --verbose (may be empty)
    int code = 0;        // a number the caller may act on (errno, wire errno, exit code), 0 if none

    Error() = default;
    Error(MsgId i, std::string t, std::string d = {}, int c = 0)
        : id(i), text(std::move(t)), detail(std::move(d)), code(c) {}

    // The German text, and the English detail in brackets when asked for.
    std::string Describe(bool withDetail) const {
        if (!withDetail || detail.empty()) return text;
        return text + " (" + detail + ")";
    }
};

// Marks a value as the error branch of a Result, as std::unexpected does.
struct Failure {
    Error error;
    explicit Failure(Error e) : error(std::move(e)) {}
};

inline Failure Fail(Error e) { return Failure(std::move(e)); }
inline Failure Fail(MsgId id, std::string text, std::string detail = {}, int code = 0) {
    return Failure(Error(id, std::move(text), std::move(detail), code));
}

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T>, "Result holds values");
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "an Error is no value");

public:
    Result(const T& value) : ok_(true) { new (&value_) T(value); }
    Result(T&& value) : ok_(true) { new (&value_) T(std::move(value)); }
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Result> &&
                                                !std::is_same_v<std::decay_t<U>, Failure> &&
                                                !std::is_same_v<std::decay_t<U>, T>>>
    Result(U&& value) : ok_(true) {
        new (&value_) T(std::forward<U>(value));
    }
    Result(Failure failure) : ok_(false) { new (&error_) Error(std::move(failure.error)); }

    Result(const Result& other) : ok_(other.ok_) {
        if (ok_) new (&value_) T(other.value_);
        else new (&error_) Error(other.error_);
    }
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
        if (ok_) new (&value_) T(std::move(other.value_));
        else new (&error_) Error(std::move(other.error_));
    }
    Result& operator=(Result other) {
        Destroy();
        ok_ = other.ok_;
        if (ok_) new (&value_) T(std::move(other.value_));
        else new (&error_) Error(std::move(other.error_));
        return *this;
    }
    ~Result() { Destroy(); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

    T& value() & { assert(ok_); return value_; }
    const T& value() const& { assert(ok_); return value_; }
    T&& value() && { assert(ok_); return std::move(value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value_); }

    // The value, or `fallback` when this is an error.
    T value_or(T fallback) const& { return ok_ ? value_ : std::move(fallback); }

    const Error& error() const { assert(!ok_); return error_; }
    Error& error() { assert(!ok_); return error_; }

private:
    void Destroy() {
        if (ok_) value_.~T();
        else error_.~Error();
    }
    bool ok_;
    union {
        T value_;
        Error error_;
    };
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), error_(std::move(failure.error)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const { assert(ok_); }
    const Error& error() const { assert(!ok_); return error_; }
    Error& error() { assert(!ok_); return error_; }

private:
    bool ok_ = true;
    Error error_;
};

using Status = Result<void>;

// Returns from the enclosing function with the error of `expr` when it failed.
#define ZT_TRY(expr)                                             \
    do {                                                         \
        auto&& zt_try_result_ = (expr);                          \
        if (!zt_try_result_) return ::zt::Fail(std::move(zt_try_result_.error())); \
    } while (0)

}  // namespace zt
