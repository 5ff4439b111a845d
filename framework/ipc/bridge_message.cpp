#include "framework/ipc/bridge_message.hpp"

#include <fmt/format.h>

#include "framework/base/json_read.hpp"

namespace fw {

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    const auto id = message.is_object() ? message.find("id") : message.end();
    const auto cmd = message.is_object() ? message.find("cmd") : message.end();
    if (id == message.end() || !id->is_number() || cmd == message.end() || !cmd->is_string())
        return std::nullopt;
    BridgeMessage call;
    call.id = std::move(*id);
    call.command = std::move(cmd->get_ref<std::string&>());
    if (auto args = message.find("args"); args != message.end() && !args->is_null())
        call.args = std::move(*args);
    return call;
}

std::optional<std::string> refuse_bridge_args(const BridgeMessage& call) {
    if (call.args.is_object())
        return std::nullopt;
    return fmt::format(args_not_an_object, call.command, json_read::invalid_type(call.args, "a map of named arguments"));
}

}  // namespace fw
