#pragma once
// The text that a page posts for one call: {"id": number, "cmd": string, "args": …}.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fw {

struct BridgeMessage {
    nlohmann::json id;
    std::string command;
    nlohmann::json args = nlohmann::json::object();
};

// The call of a JSON object with a numeric "id" and a string "cmd"; "args" missing or
// null reads as an empty object. Anything else is no call.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace fw
