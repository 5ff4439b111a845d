#pragma once
// Readers of plain JSON values with the error texts that the page sees, shared by
// the command-argument reader and the record readers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace fw::json_read {

using Json = nlohmann::json;

// How a value is named in a message: "null", "boolean `true`", "integer `7`",
// "floating point `57.5`", "string \"a\"", "sequence", "map".
std::string describe(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string unknown_variant(std::string_view name, std::string_view one_of);

Result<std::string> text(const Json& value);
Result<bool> boolean(const Json& value);
Result<std::uint8_t> u8(const Json& value);
Result<std::uint16_t> u16(const Json& value);
Result<std::uint32_t> u32(const Json& value);
Result<std::uint64_t> u64(const Json& value);

// The declared names of an enumeration as a message lists them:
// "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// The position of a name among the declared ones; any other name fails with
// unknown_variant, listing them all.
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names);

// The tag of a tagged union: a string that names a variant.
Result<std::size_t> variant_identifier(const Json& value, std::span<const std::string_view> names);

// An enumeration without data: its name as a string, or an object whose single
// key is the name and whose value is null.
Result<std::size_t> unit_variant(const Json& value, std::span<const std::string_view> names);

// Absent and null both mean none; any other value goes to the reader.
template <class Reader>
auto optional(const Json* value, Reader reader)
    -> Result<std::optional<typename decltype(reader(std::declval<const Json&>()))::value_type>> {
    using T = typename decltype(reader(std::declval<const Json&>()))::value_type;
    if (value == nullptr || value->is_null())
        return std::optional<T>{};
    auto read = reader(*value);
    if (!read)
        return std::move(read).take_failure();
    return std::optional<T>{std::move(read).value()};
}

}  // namespace fw::json_read
