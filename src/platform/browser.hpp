#pragma once
// Opening a URL in the user's default browser.

#include <string_view>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Runs `xdg-open URL` (no shell) and waits a few seconds at most for it to end; its
// exit status is not looked at. Without a desktop session xdg-open may run the
// browser itself in the foreground, and the caller is the main thread. The failure
// text, "Tarayıcı açılamadı: " and the system's, is for a program that cannot start.
fw::Status open_in_browser(std::string_view url);

}  // namespace zelv::platform
