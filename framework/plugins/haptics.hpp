#pragma once
// Haptic feedback. Desktops here have no vibration motor: the plugin is installed so
// that its commands exist, and each one says that haptics are not available.

#include <memory>

#include "framework/app/plugin.hpp"

namespace fw {

std::unique_ptr<Plugin> make_haptics_plugin();

}  // namespace fw
