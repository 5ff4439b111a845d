#pragma once
// Reads named arguments of a call with the framework's texts:
// "invalid args `KEY` for command `CMD`: REASON".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/json_read.hpp"
#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);

// A required argument: absent is "command CMD missing required key KEY"; a value,
// null included, goes to the reader.
template <class Reader>
auto read_command_arg(const Invoke& invoke, std::string_view key, Reader reader)
    -> Result<typename decltype(reader(std::declval<const Json&>()))::value_type> {
    auto found = invoke.args.is_object() ? invoke.args.find(key) : invoke.args.end();
    if (!invoke.args.is_object() || found == invoke.args.end())
        return fail(invalid_args_text(key, invoke.command, missing_key_text(invoke.command, key)));
    auto read = reader(*found);
    if (!read)
        return fail(invalid_args_text(key, invoke.command, read.error()));
    return std::move(read).value();
}

// An optional argument: absent or null is none.
template <class Reader>
auto read_optional_command_arg(const Invoke& invoke, std::string_view key, Reader reader)
    -> Result<std::optional<typename decltype(reader(std::declval<const Json&>()))::value_type>> {
    using T = typename decltype(reader(std::declval<const Json&>()))::value_type;
    auto found = invoke.args.is_object() ? invoke.args.find(key) : invoke.args.end();
    if (!invoke.args.is_object() || found == invoke.args.end() || found->is_null())
        return std::optional<T>{};
    auto read = reader(*found);
    if (!read)
        return fail(invalid_args_text(key, invoke.command, read.error()));
    return std::optional<T>{std::move(read).value()};
}

inline Result<std::string> read_text_arg(const Invoke& invoke, std::string_view key) {
    return read_command_arg(invoke, key, json_read::text);
}
inline Result<bool> read_bool_arg(const Invoke& invoke, std::string_view key) {
    return read_command_arg(invoke, key, json_read::boolean);
}
inline Result<std::uint16_t> read_port_arg(const Invoke& invoke, std::string_view key) {
    return read_command_arg(invoke, key, json_read::u16);
}
inline Result<std::optional<std::uint16_t>> read_optional_port_arg(const Invoke& invoke, std::string_view key) {
    return read_optional_command_arg(invoke, key, json_read::u16);
}

}  // namespace fw
