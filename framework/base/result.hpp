#pragma once
// A value or one error text. Same shape as std::expected, which Debian's clang
// cannot see in libstdc++; the fuzzers are built with that clang.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace fw {

// The error side of a Result: one human-readable text.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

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

    T& value() & { assert(has_value()); return std::get<0>(m_state); }
    const T& value() const& { assert(has_value()); return std::get<0>(m_state); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { assert(!has_value()); return std::get<1>(m_state).text; }
    Failure take_failure() && { assert(!has_value()); return std::get<1>(std::move(m_state)); }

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
    void value() const { assert(has_value()); }
    const std::string& error() const { assert(m_failed); return m_failure; }
    Failure take_failure() && { assert(m_failed); return Failure{std::move(m_failure)}; }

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
