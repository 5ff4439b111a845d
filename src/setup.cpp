#include "src/setup.hpp"

#include <string>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "src/app_mode.hpp"
#include "src/deep_link.hpp"
#include "src/sidecar.hpp"
#include "src/startup_state.hpp"

namespace zelv {

namespace {

constexpr std::string_view startup_header = "=== Zorvanta startup ===";
constexpr std::string_view log_file_line = "log file: {}";

// FIXME: stands in for the backend start thread (PostgreSQL, the API service and the
// readiness wait), which is not built yet. The page learns it as a start-up error.
constexpr std::string_view missing_backend_stage = "sidecar";
constexpr std::string_view missing_backend_message = "the local backend is not built yet";

void connect_deep_links(const fw::AppHandle& app, const DeepLinkService& deep_links) {
    // The plugin's failures never stop the start.
    if (deep_links.current_urls)
        if (auto urls = deep_links.current_urls(); urls && !urls->empty())
            handle_deep_link_urls(app, *urls);
    app.listen(std::string(deep_link_event), deep_link_event_listener(app));
    if (deep_links.register_scheme)
        (void)deep_links.register_scheme(deep_link_scheme);
}

// Without api.log the start goes on without its header.
void write_startup_header(const fw::AppHandle& app) {
    auto path = api_log_path(app);
    if (!path)
        return;
    auto log = open_api_log(app);
    if (!log)
        return;
    write_log_line(*log, startup_header);
    write_log_line(*log, fmt::format(log_file_line, fw::lossy_path_text(*path)));
}

fw::Status start_offline(const fw::AppHandle& app, StartupState& startup_state) {
    // FIXME: load_instance_secrets (instance.key) is not built yet. Once it is, a failure
    // prints "[zelv] Failed to load instance secrets: {}" and is this step's error,
    // before any log line is written.
    write_startup_header(app);
    // FIXME: start the backend start thread (start_local_backend) here, detached, with
    // the instance secrets; it moves the state on itself.
    StartupStatus missing_backend = StartupError{std::string(missing_backend_stage), std::string(missing_backend_message)};
    auto payload = startup_status_json(missing_backend);
    startup_state.set(std::move(missing_backend));
    (void)app.emit(startup_error_event, std::move(payload));
    return fw::ok();
}

}  // namespace

fw::Status setup_app(const fw::AppHandle& app, const DeepLinkService& deep_links) {
    const AppMode mode = app_mode_from_env();
    app.manage_new<PendingResetToken>();
    connect_deep_links(app, deep_links);
    // FIXME: create_child_job_object and its ChildJobObject state, which make the API
    // service end with the shell, come with the API service launcher. Until then there
    // is no job object and, as when its creation fails, nothing is registered here.
    app.manage_new<StartupState>();
    auto startup_state = app.try_state<StartupState>();
    if (mode == AppMode::Offline)
        return start_offline(app, *startup_state);
    startup_state->set(StartupReady{});
    (void)app.emit(backend_ready_event);
    return fw::ok();
}

}  // namespace zelv
