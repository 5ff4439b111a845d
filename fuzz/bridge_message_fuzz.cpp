// Whatever a page posts, the bridge reads one call or none; a call that it does not
// refuse, written again as JSON, reads back to the same id, command and arguments.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/ipc/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto call = fw::read_bridge_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!call)
        return 0;
    if (!call->id.is_number() || call->args.is_null())
        std::abort();
    if (call->refusal) {
        if (call->refusal->empty())
            std::abort();
        return 0;
    }
    const nlohmann::json written = {{"id", call->id}, {"cmd", call->command}, {"args", call->args}};
    const auto again = fw::read_bridge_message(written.dump());
    if (!again || again->refusal || again->id != call->id || again->command != call->command ||
        again->args != call->args)
        std::abort();
    return 0;
}
