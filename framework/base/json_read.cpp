/*
 * Turns JSON values into plain C++ values and, on a mismatch, into one error text built around
 * describe, which names the value's kind and contents. Each reader checks the JSON type first and
 * fails with invalid_type, then checks the range or the name and fails with invalid_value or
 * unknown_variant. Variant names are matched by their position in the caller's list, so the index
 * returned follows the order of that list.
 */
#include "framework/base/json_read.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace fw::json_read {

namespace {

// Shortest round-trip form without an exponent; a whole number keeps ".0" so that
// it still reads as a floating-point number.
std::string float_text(double number) {
    // Non-finite values never reach to_chars and get fixed words instead; a NaN of either sign is
    // written "NaN".
    if (!std::isfinite(number))
        return std::isnan(number) ? "NaN" : (number > 0 ? "inf" : "-inf");
    // Without a precision, to_chars gives the shortest round-trip digits. In fixed form the
    // longest is about 326 characters for the smallest denormal (a leading "0.", 323 zeros, then
    // "5"), and 309 digits near the largest double, so 400 bytes hold any finite value.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    // to_chars writes no terminator, so the string is taken only up to `end`.
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // 57.0 comes out of to_chars as "57" and becomes "57.0"; 57.5 already has its point and stays
    // "57.5".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

template <class T>
Result<T> unsigned_of_width(const Json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        // For u8, 300 is above 255 and fails as an invalid value rather than an invalid type; for
        // T of 64 bits this test is never true.
        if (number > std::numeric_limits<T>::max())
            return fail(invalid_value(value, expected));
        return static_cast<T>(number);
    }
    if (value.is_number_integer())  // Signed here means negative.
        return fail(invalid_value(value, expected));
    return fail(invalid_type(value, expected));
}

}  // namespace

// Both integer kinds print the same word "integer", so a message does not show how the number was
// stored.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
        // dump quotes and escapes the string without an indent. The replace handler turns bytes
        // that are not valid UTF-8 into U+FFFD instead of throwing.
        return fmt::format("string {}", value.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    // Reached by the library's binary type and any other kind not listed above.
    default:
        return "bytes";
    }
}

// Used when the JSON kind is wrong; invalid_value is used when the kind is right but the content
// is not accepted.
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string unknown_variant(std::string_view name, std::string_view one_of) {
    return fmt::format("unknown variant `{}`, expected {}", name, one_of);
}

Result<std::string> text(const Json& value) {
    if (!value.is_string())
        return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> boolean(const Json& value) {
    if (!value.is_boolean())
        return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::uint8_t> u8(const Json& value) { return unsigned_of_width<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> u16(const Json& value) { return unsigned_of_width<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> u32(const Json& value) { return unsigned_of_width<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> u64(const Json& value) { return unsigned_of_width<std::uint64_t>(value, "u64"); }

// The names {"a", "b"} give "one of `a`, `b`".
std::string one_of(std::span<const std::string_view> names) {
    return fmt::format("one of `{}`", fmt::join(names, "`, `"));
}

// Linear scan with exact, case-sensitive comparison; if a name is listed twice, the first position
// wins.
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t index = 0; index < names.size(); ++index)
        if (names[index] == name)
            return index;
    return fail(unknown_variant(name, one_of(names)));
}

Result<std::size_t> variant_identifier(const Json& value, std::span<const std::string_view> names) {
    if (!value.is_string())
        return fail(invalid_type(value, "variant identifier"));
    // get_ref reads the stored string without copying it.
    return variant_index(value.get_ref<const std::string&>(), names);
}

// With names {"a", "b"}: "b" gives 1, {"b": null} gives 1, {"b": 3} fails as an invalid type
// "unit", and {"c": 3} fails as an unknown variant.
Result<std::size_t> unit_variant(const Json& value, std::span<const std::string_view> names) {
    if (value.is_string())
        return variant_index(value.get_ref<const std::string&>(), names);
    if (!value.is_object())
        return fail(invalid_type(value, "string or map"));
    // An empty object and an object with two or more keys both fail here.
    if (value.size() != 1)
        return fail(invalid_value(value, "map with a single key"));
    // The name is judged before the value that stands in for "no data".
    const auto member = value.begin();
    auto index = variant_index(member.key(), names);
    // A failed lookup is returned unchanged, so an unknown name is reported even when its value is
    // not null.
    if (index && !member->is_null())
        return fail(invalid_type(*member, "unit"));
    return index;
}

}  // namespace fw::json_read
