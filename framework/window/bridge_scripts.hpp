#pragma once

#include "framework/window/backend.hpp"

namespace fw {

// The page's internal IPC object and the isolated-world bridge.
BridgeScripts bridge_scripts();

}  // namespace fw
