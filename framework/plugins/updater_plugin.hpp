#pragma once
// The updater plugin: its settings are checked when it is set up, so a build with
// unusable settings does not start, and its commands check for a newer release,
// download and verify it, and install it.

#include <memory>

#include "framework/app/plugin.hpp"

namespace fw {

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace fw
