#include "framework/ipc/bridge_message.hpp"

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

}  // namespace fw
