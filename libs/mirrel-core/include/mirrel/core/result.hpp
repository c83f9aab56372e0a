/*
 * Holds either a value or an error in a std::variant, with a void specialisation that keeps only
 * an error and a flag. Err wraps an error so a constructor can tell which side it fills, and err()
 * builds one with its type decayed. Callers test with operator bool, then take value() or error();
 * the asserts turn a read of the wrong side into a failure in builds with assertions on.
 * MIRREL_TRY and MIRREL_TRY_ASSIGN return early, re-wrapping the error through err() so it
 * converts into the caller's own Result.
 */
#pragma once
// The one result type of the project: a value or an error, never an exception across a
// library boundary. (libstdc++ 12 under clang has no std::expected.)

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirrel {

template <typename E>
struct Err {
    E error;
};
template <typename E>
Err(E) -> Err<E>;

template <typename E>
[[nodiscard]] Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // The requires clauses keep this value constructor from taking over copies and moves of Result
    // and from claiming an Err<E>, which must land on the error side.
    template <typename U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Err<E>>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    // Any Err whose payload E can be built from fills the error side, so an error of another type
    // converts on return.
    template <typename G>
        requires std::is_constructible_v<E, G&&>
    Result(Err<G> e) : state_(std::in_place_index<1>, std::move(e.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(state_); }
    const T& value() const& { assert(has_value()); return std::get<0>(state_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }

    E& error() & { assert(!has_value()); return std::get<1>(state_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <typename U>
    T value_or(U&& fallback) const& {
        // Returns a copy either way; the fallback is cast to T.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-built Status is success, which is why `return {};` reports success.
    Result() = default;
    template <typename G>
        requires std::is_constructible_v<E, G&&>
    Result(Err<G> e) : error_(std::move(e.error)), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { assert(failed_); return error_; }
    const E& error() const& { assert(failed_); return error_; }
    E&& error() && { assert(failed_); return std::move(error_); }

private:
    // The error is default-built even on success, so E must be default-constructible.
    E error_{};
    bool failed_ = false;
};

template <typename E>
using Status = Result<void, E>;

}  // namespace mirrel

// Propagate an error of the same error type (or one it converts to) to the caller.
#define MIRREL_CONCAT_INNER(a, b) a##b
#define MIRREL_CONCAT(a, b) MIRREL_CONCAT_INNER(a, b)

// auto&& binds the returned temporary and extends its life; do/while(false) makes the macro one
// statement after an if.
#define MIRREL_TRY(expr)                                                   \
    do {                                                                   \
        auto&& mirrel_try_result = (expr);                                 \
        if (!mirrel_try_result)                                            \
            return ::mirrel::err(std::move(mirrel_try_result).error());    \
    } while (false)

// __LINE__ gives each use its own temporary name, so two uses in one scope do not clash. The
// expansion is three bare statements, so a declared lhs stays in scope but the macro cannot be the
// unbraced body of an if.
#define MIRREL_TRY_ASSIGN(lhs, expr) \
    MIRREL_TRY_ASSIGN_IMPL(MIRREL_CONCAT(mirrel_try_, __LINE__), lhs, expr)
#define MIRREL_TRY_ASSIGN_IMPL(tmp, lhs, expr)             \
    auto tmp = (expr);                                     \
    if (!tmp) return ::mirrel::err(std::move(tmp).error()); \
    lhs = std::move(tmp).value()
