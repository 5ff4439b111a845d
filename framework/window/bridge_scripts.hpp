#pragma once
// The two scripts of the page bridge (see backend.hpp) and the expression that hands
// native messages to the page through the bridge.

#include <string>
#include <string_view>

#include "framework/window/backend.hpp"

namespace fw {

BridgeScripts bridge_scripts();

// `window.__zelvBridge.deliver("…")`, to be evaluated in the bridge's world; the text
// is a JSON array of messages, which the page takes in order.
std::string bridge_delivery_script(std::string_view messages);

}  // namespace fw
