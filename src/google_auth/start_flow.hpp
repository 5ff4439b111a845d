#pragma once
// The two Google flows over the loopback redirect: Drive linking, whose tokens are
// stored for the local API service, and sign-in, whose ID token goes to the page.
// A start opens the consent page, binds the flow's port and leaves the rest to a
// listener thread, which reports the outcome by one event.

#include <filesystem>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv {

// The settings file of an installation: in its resource directory.
fw::Result<std::filesystem::path> google_auth_settings_file();

// Failures before the browser opens that the page must see as the flow's failure
// event (settings missing or unusable) come as that event, with success here. Every
// later failure of the start is the returned text; the listener's come as events.
fw::Status start_drive_linking(const fw::AppHandle& app, const std::filesystem::path& settings_file);
fw::Status start_sign_in(const fw::AppHandle& app, const std::filesystem::path& settings_file);

}  // namespace zelv
