#pragma once
// Which kind of installation this process runs as, from ZELV_APP_MODE.

#include <optional>
#include <string_view>

namespace zelv {

enum class AppMode { Development, Offline, LanClient, Online };

// Trims Unicode white space, lower-cases ASCII letters only and compares with the
// mode texts; none when no text matches.
std::optional<AppMode> parse_app_mode(std::string_view text);

// Reads ZELV_APP_MODE on every call. Unset, not valid UTF-8 or not a mode text:
// the mode of the default text "online".
AppMode app_mode_from_env();

}  // namespace zelv
