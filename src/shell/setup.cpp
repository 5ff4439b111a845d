/*
 * Runs as the framework's setup step. It reads the mode, registers the pending-token state before
 * connecting deep links so that a link present at start is stored, registers a child job object
 * when one is created, and then registers the start-up state. Offline mode loads the instance
 * secrets, writes the api.log header and starts the local backend on a detached thread; every
 * other mode marks the state ready and emits backend_ready_event.
 */
#include "src/shell/setup.hpp"

#include <string>
#include <thread>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/base/stderr_line.hpp"
#include "src/app_data/log_files.hpp"
#include "src/backend/child_job.hpp"
#include "src/backend/instance_secrets.hpp"
#include "src/backend/local_backend.hpp"
#include "src/backend/startup_state.hpp"
#include "src/shell/app_mode.hpp"
#include "src/shell/deep_link.hpp"

namespace zelv {

namespace {

constexpr std::string_view startup_header = "=== Zorvanta startup ===";
constexpr std::string_view log_file_line = "log file: {}";

constexpr std::string_view secrets_failed_line = "[zelv] Failed to load instance secrets: {}";

void connect_deep_links(const fw::AppHandle& app, const DeepLinkService& deep_links) {
    // The plugin's failures never stop the start.
    if (deep_links.current_urls)
        if (auto urls = deep_links.current_urls(); urls && !urls->empty())
            handle_deep_link_urls(app, *urls);
    // The listener is added even when the plugin gives no current URLs.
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

fw::Status start_offline(const fw::AppHandle& app) {
    auto secrets = load_instance_secrets(app);
    if (!secrets) {
        // A secrets failure is printed and returned as the setup's failure, before the log header
        // or the backend thread.
        fw::print_to_stderr(secrets_failed_line, secrets.error());
        return std::move(secrets).take_failure();
    }
    write_startup_header(app);
    // Detached: nothing joins it, and the end of the process ends it wherever it is.
    std::thread([app, secrets = std::move(secrets).value()] { start_local_backend(app, secrets); }).detach();
    return fw::ok();
}

}  // namespace

fw::Status setup_app(const fw::AppHandle& app, const DeepLinkService& deep_links) {
    const AppMode mode = app_mode_from_env();
    app.manage_new<PendingResetToken>();
    connect_deep_links(app, deep_links);
    // Without a job object nothing is registered and the start goes on.
    if (auto job = create_child_job_object())
        app.manage(*job);
    app.manage_new<StartupState>();
    // Only Offline starts the backend here; Development, LanClient and Online are ready at once.
    if (mode == AppMode::Offline)
        return start_offline(app);
    // The state was managed just above, so try_state finds it.
    app.try_state<StartupState>()->set(StartupReady{});
    (void)app.emit(backend_ready_event);
    return fw::ok();
}

}  // namespace zelv
