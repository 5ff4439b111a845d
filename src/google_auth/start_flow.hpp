#pragma once
// The two Google flows over the loopback redirect: Drive linking, whose tokens are
// stored for the local API service, and sign-in, whose ID token goes to the page.
// A start opens the consent page, binds the flow's port and leaves the rest to a
// listener thread, which reports the outcome by one event.

#include <filesystem>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv {

// The settings file of an installation: the user's
// ($XDG_CONFIG_HOME/<identifier>/google_oauth.json), else the machine's
// (/etc/zorvanta-online/google_oauth.json), else the one shipped in the resource
// directory, which every update replaces.
fw::Result<std::filesystem::path> google_auth_settings_file(const fw::AppHandle& app);

// Every failure of the start, unusable settings included, is the returned text, and
// then no browser opens and no port is bound past the failure; the listener's
// failures come as the flow's events.
fw::Status start_drive_linking(const fw::AppHandle& app, const std::filesystem::path& settings_file);
fw::Status start_sign_in(const fw::AppHandle& app, const std::filesystem::path& settings_file);

}  // namespace zelv
