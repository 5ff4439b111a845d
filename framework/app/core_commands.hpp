#pragma once
// The framework's own commands: "plugin:app|…", "plugin:event|…", "plugin:window|…",
// "plugin:webview|…", "plugin:path|…", and the image, menu, tray and resources
// families, which have no meaning for this window system.

#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

inline constexpr std::string_view framework_version_text = "1.0.0";
inline constexpr std::string_view close_requested_event = "window://close-requested";

bool is_core_plugin(std::string_view plugin);
// Answers every call of these families: a name the framework does not know gets the
// same "not available" text as those without meaning here (the permission table lets
// only known names through). Always true.
bool handle_core_command(const AppHandle& app, std::string_view plugin, std::string_view command,
                         const Invoke& invoke);

}  // namespace fw
