#pragma once
// The setup step: run once on the main thread when the event loop is ready and the
// window `main` exists, before any command is answered.

#include <functional>
#include <string_view>
#include <vector>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace zelv {

// What the setup step needs of the deep-link plugin.
struct DeepLinkService {
    // The URLs the program was started with: the one argument after the program
    // path, when there is exactly one and it is a URL of the "zorvanta" scheme.
    std::function<fw::Result<std::vector<fw::Url>>()> current_urls;
    // Registers the scheme for the current user, with an open command that passes
    // the URL as the only argument.
    std::function<fw::Status(std::string_view scheme)> register_scheme;
};

// Decides the mode, registers the managed states (PendingResetToken, ChildJobObject,
// then StartupState), connects the deep links and either starts the local backend
// (offline) or reports the backend ready at once. Offline, instance secrets that
// cannot be loaded are the step's error.
fw::Status setup_app(const fw::AppHandle& app, const DeepLinkService& deep_links);

}  // namespace zelv
