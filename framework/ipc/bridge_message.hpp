#pragma once
// The text that a page posts for one call: {"id": number, "cmd": string, "args": …}.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fw {

// No command reads arguments nested anywhere near this deep, and the JSON library copies
// and writes a value by recursion, which a deep enough value would take past the end of
// a thread's stack.
inline constexpr std::size_t max_args_depth = 512;

struct BridgeMessage {
    nlohmann::json id;
    std::string command;  // Empty when "cmd" is missing or no text.
    nlohmann::json args = nlohmann::json::object();
    // Why the call is refused before any command runs: its "cmd" is missing or no text,
    // or its "args" are nested too deeply or are anything but a JSON object, since
    // commands read them by name. None for a call that goes to its command.
    std::optional<std::string> refusal;
};

// The call of a JSON object with a numeric "id"; "args" missing or null reads as an
// empty object. Anything without such an id is no call: nobody could be answered.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace fw
