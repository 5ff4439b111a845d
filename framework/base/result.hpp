#pragma once
// A value or one error text. Same shape as std::expected, which Debian's clang
// cannot see in libstdc++; the fuzzers are built with that clang.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace fw {

// The error side of a Result: one human-readable text.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }
inline Failure fail(std::string_view text) { return Failure{std::string(text)}; }
inline Failure fail(const char* text) { return Failure{std::string(text)}; }

namespace detail {
// Taking the side a Result does not hold is a bug of the caller, never an input's
// doing: it stops the program in every build, not only where assert is on.
[[noreturn]] inline void wrong_side_of_result(const char* what) noexcept {
    std::fprintf(stderr, "fw::Result: %s\n", what);
    std::abort();
}
inline void expect_value(bool has_value) noexcept {
    if (!has_value)
        wrong_side_of_result("value() of a failure");
}
inline void expect_failure(bool has_value) noexcept {
    if (has_value)
        wrong_side_of_result("error() of a value");
}
}  // namespace detail

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Failure> && !std::is_same_v<std::remove_cvref_t<U>, T>)
    Result(U&& value) : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { detail::expect_value(has_value()); return std::get<0>(m_state); }
    const T& value() const& { detail::expect_value(has_value()); return std::get<0>(m_state); }
    T&& value() && { detail::expect_value(has_value()); return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { detail::expect_failure(has_value()); return std::get<1>(m_state).text; }
    Failure take_failure() && { detail::expect_failure(has_value()); return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, Failure> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure.text)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { detail::expect_value(has_value()); }
    const std::string& error() const { detail::expect_failure(!m_failed); return m_failure; }
    Failure take_failure() && { detail::expect_failure(!m_failed); return Failure{std::move(m_failure)}; }

private:
    std::string m_failure;
    bool m_failed = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace fw

// Evaluates a Result expression; returns its failure from the enclosing function,
// otherwise yields its value. GCC and clang both accept statement expressions.
#define FW_TRY(expression)                                    \
    ({                                                        \
        auto fw_try_result_ = (expression);                   \
        if (!fw_try_result_.has_value())                      \
            return std::move(fw_try_result_).take_failure();  \
        std::move(fw_try_result_).value();                    \
    })
