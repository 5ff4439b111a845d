/*
 * Parses a page's posted text into a BridgeMessage. Text without an object holding a numeric id
 * gives no call at all. Every other failure still yields a call carrying a refusal, so it can be
 * answered by id. Nesting depth is counted on the raw text before the arguments are taken.
 */
#include "framework/ipc/bridge_message.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework/base/json_read.hpp"

namespace fw {

namespace {

constexpr std::string_view command_name_refused = "invalid command name: {}";
constexpr std::string_view args_refused = "invalid args for command `{}`: {}";
constexpr std::string_view nested_too_deeply = "nested deeper than {} levels";

// The deepest nesting of arrays and objects in a JSON text that parsed, strings skipped.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // The escaped character, a quote perhaps, is no delimiter.
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // The text parsed, so brackets outside strings are balanced and depth never drops
            // below zero.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
    // Without exceptions, text that fails to parse yields a discarded value, which is no object,
    // so it ends in the missing-id case.
    auto message = nlohmann::json::parse(text, nullptr, false);
    const auto id = message.is_object() ? message.find("id") : message.end();
    if (id == message.end() || !id->is_number())
        return std::nullopt;
    BridgeMessage call;
    call.id = std::move(*id);
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        const auto why =
            cmd == message.end() ? json_read::missing_field("cmd") : json_read::invalid_type(*cmd, "a string");
        call.refusal = fmt::format(command_name_refused, why);
        return call;
    }
    call.command = std::move(cmd->get_ref<std::string&>());
    // The message itself is the first level.
    if (nesting_depth(text) > max_args_depth + 1) {
        call.refusal = fmt::format(args_refused, call.command, fmt::format(nested_too_deeply, max_args_depth));
        return call;
    }
    if (auto args = message.find("args"); args != message.end() && !args->is_null())
        call.args = std::move(*args);
    // Args present as an array, number, string or bool are refused. Missing or null args leave the
    // default empty object.
    if (!call.args.is_object())
        call.refusal =
            fmt::format(args_refused, call.command, json_read::invalid_type(call.args, "a map of named arguments"));
    return call;
}

}  // namespace fw
