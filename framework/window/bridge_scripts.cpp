#include "framework/window/bridge_scripts.hpp"

namespace fw {

BridgeScripts bridge_scripts() { return {}; }

}  // namespace fw
