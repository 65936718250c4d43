// A value-or-error return for module edges, shaped after C++23 std::expected so that callers can
// move to it unchanged once every toolchain we build with (clang for fuzzing included) ships it.
//
// Expected<T, E> holds either a T or an E. Expected<void, E> holds either nothing or an E.
// Accessing the wrong alternative is a programming error and aborts via assert in debug builds.
//
// and_then, transform and transform_error mean what they mean on std::expected: and_then hands the
// value to a function that itself returns an Expected with the same error type, transform maps the
// value, transform_error maps the error; each passes the other alternative through untouched.
// (libstdc++ 12 ships std::expected under C++23 but without these three, hence our own.)
#pragma once

#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

template <typename E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class Expected;

namespace expected_detail {

template <typename X>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<Expected<T, E>> : std::true_type {};

// The Expected a transform of a value (or of nothing) into Result yields.
template <typename Result, typename E>
using Transformed = Expected<std::remove_cv_t<Result>, E>;

// Calls `f` with the value `self` holds, or with nothing for an Expected<void, E>. `self` must
// hold a value.
template <typename Self, typename F>
decltype(auto) call_with_value(Self&& self, F&& f) {
    if constexpr (std::is_void_v<typename std::remove_cvref_t<Self>::value_type>) {
        return std::invoke(std::forward<F>(f));
    } else {
        return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
    }
}

template <typename Self, typename F>
using ValueResult = decltype(call_with_value(std::declval<Self>(), std::declval<F>()));

// The members of the same names, for both kinds of Expected; `self` is the Expected with its
// value category.
template <typename Self, typename F>
auto and_then(Self&& self, F&& f) {
    using Result = std::remove_cvref_t<ValueResult<Self, F>>;
    using E = typename std::remove_cvref_t<Self>::error_type;
    static_assert(IsExpected<Result>::value, "and_then needs a function returning an Expected");
    static_assert(std::is_same_v<typename Result::error_type, E>, "and_then keeps the error type");
    if (self.has_value()) return call_with_value(std::forward<Self>(self), std::forward<F>(f));
    return Result(unexpected(std::forward<Self>(self).error()));
}

template <typename Self, typename F>
auto transform(Self&& self, F&& f) {
    using Value = ValueResult<Self, F>;
    using Result = Transformed<Value, typename std::remove_cvref_t<Self>::error_type>;
    if (!self.has_value()) return Result(unexpected(std::forward<Self>(self).error()));
    if constexpr (std::is_void_v<Value>) {
        call_with_value(std::forward<Self>(self), std::forward<F>(f));
        return Result();
    } else {
        return Result(call_with_value(std::forward<Self>(self), std::forward<F>(f)));
    }
}

template <typename Self, typename F>
auto transform_error(Self&& self, F&& f) {
    using T = typename std::remove_cvref_t<Self>::value_type;
    using G = std::remove_cv_t<std::invoke_result_t<F, decltype(std::forward<Self>(self).error())>>;
    using Result = Expected<T, G>;
    if (!self.has_value()) {
        return Result(
            unexpected(std::invoke(std::forward<F>(f), std::forward<Self>(self).error())));
    }
    if constexpr (std::is_void_v<T>) {
        return Result();
    } else {
        return Result(*std::forward<Self>(self));
    }
}

// and_then, transform and transform_error for both kinds of Expected, for each value category.
template <typename Derived>
class Monadic {
  public:
    template <typename F>
    auto and_then(F&& f) & {
        return expected_detail::and_then(self(), std::forward<F>(f));
    }
    template <typename F>
    auto and_then(F&& f) const& {
        return expected_detail::and_then(self(), std::forward<F>(f));
    }
    template <typename F>
    auto and_then(F&& f) && {
        return expected_detail::and_then(std::move(self()), std::forward<F>(f));
    }

    template <typename F>
    auto transform(F&& f) & {
        return expected_detail::transform(self(), std::forward<F>(f));
    }
    template <typename F>
    auto transform(F&& f) const& {
        return expected_detail::transform(self(), std::forward<F>(f));
    }
    template <typename F>
    auto transform(F&& f) && {
        return expected_detail::transform(std::move(self()), std::forward<F>(f));
    }

    template <typename F>
    auto transform_error(F&& f) & {
        return expected_detail::transform_error(self(), std::forward<F>(f));
    }
    template <typename F>
    auto transform_error(F&& f) const& {
        return expected_detail::transform_error(self(), std::forward<F>(f));
    }
    template <typename F>
    auto transform_error(F&& f) && {
        return expected_detail::transform_error(std::move(self()), std::forward<F>(f));
    }

  private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace expected_detail

template <typename T, typename E>
class [[nodiscard]] Expected : public expected_detail::Monadic<Expected<T, E>> {
  public:
    using value_type = T;
    using error_type = E;

    Expected() requires std::is_default_constructible_v<T> : data_(std::in_place_index<0>) {}
    Expected(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    template <typename G>
    Expected(Unexpected<G> error)  // NOLINT: implicit, as std::expected
        : data_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return checked_value(); }
    const T& value() const& { return const_cast<Expected*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }
    T& operator*() & { return checked_value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(checked_value()); }
    T* operator->() { return &checked_value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(data_) : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    T& checked_value() {
        assert(has_value());
        return std::get<0>(data_);
    }
    E& checked_error() {
        assert(!has_value());
        return std::get<1>(data_);
    }

    std::variant<T, E> data_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> : public expected_detail::Monadic<Expected<void, E>> {
  public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> error)  // NOLINT: implicit, as std::expected
        : error_(std::move(error).error()), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & {
        assert(failed_);
        return error_;
    }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace corvane
