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

inline constexpr std::string_view args_not_an_object = "invalid args for command `{}`: {}";

// The call of a JSON object with a numeric "id" and a string "cmd"; "args" missing or
// null reads as an empty object. Anything else is no call.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

// Commands read their arguments by name, so a call whose "args" is anything but a JSON
// object is refused before any command runs: the refusal text, or none.
std::optional<std::string> refuse_bridge_args(const BridgeMessage& call);

}  // namespace fw
