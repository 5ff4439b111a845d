/*
 * Implements the shell's synchronous commands. Each reads managed state or resolved paths and
 * answers its invoke, resolving with JSON or rejecting with the failure's text. Paths are sent as
 * text through lossy_path_text, and the two Google commands share one helper that locates the
 * settings file and then starts the chosen flow.
 */
#include "src/shell/inline_commands.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/app_data/log_files.hpp"
#include "src/backend/postgres/db_config.hpp"
#include "src/backend/postgres/manager.hpp"
#include "src/backend/startup_state.hpp"
#include "src/google_auth/start_flow.hpp"
#include "src/shell/deep_link.hpp"

namespace zelv {

namespace {

// The fixed connection values of the local database. They do not follow db.conf or
// DATABASE_URL, and no password is ever part of the answer.
constexpr std::string_view db_host = "127.0.0.1";
constexpr std::uint16_t db_port = 8893;
constexpr std::string_view db_user = "zelv";
constexpr std::string_view db_name = "zelv";

constexpr std::string_view startup_state_unmanaged = "the start-up state is not managed";

// A log path that cannot be made is not a failure here: it shows as "".
std::string path_text_or_empty(const fw::Result<std::filesystem::path>& path) {
    return path ? fw::lossy_path_text(*path) : std::string();
}

}  // namespace

void quit_app(const fw::AppHandle& app, const fw::Invoke& invoke) {
    app.exit(0);
    invoke.resolve(nullptr);
}

void get_log_dir(const fw::AppHandle& app, const fw::Invoke& invoke) {
    auto dir = log_dir(app);
    // Returning the void reject call both answers and ends the command, so resolve is never
    // reached after a rejection.
    if (!dir)
        return fw::reject_with_message(invoke, dir.error());
    invoke.resolve(fw::lossy_path_text(*dir));
}

void get_startup_state(const fw::AppHandle& app, const fw::Invoke& invoke) {
    // The setup step registers the state before any command is answered.
    auto state = app.try_state<StartupState>();
    if (!state)
        return fw::reject_with_message(invoke, startup_state_unmanaged);
    invoke.resolve(startup_status_json(state->get()));
}

void take_pending_reset_token(const fw::AppHandle& app, const fw::Invoke& invoke) {
    auto token = zelv::take_pending_reset_token(app);
    // The token is taken, not read: a second call gets null until a new link arrives.
    invoke.resolve(token ? fw::OrderedJson(std::move(*token)) : fw::OrderedJson(nullptr));
}

void get_db_connection_info(const fw::AppHandle& app, const fw::Invoke& invoke) {
    auto app_data_dir = resolve_app_data_dir(app);
    if (!app_data_dir)
        return fw::reject_with_message(
            invoke, fmt::format(cannot_resolve_app_data_dir, app_data_dir.error()));
    fw::OrderedJson info;
    info["host"] = db_host;
    info["port"] = db_port;
    info["user"] = db_user;
    info["database"] = db_name;
    // config_file and data_dir are only joined onto the resolved directory; neither is checked to
    // exist.
    info["config_file"] = fw::lossy_path_text(*app_data_dir / db_config_file_name);
    info["data_dir"] = fw::lossy_path_text(*app_data_dir / pg_data_dir_name);
    // Unlike the data directory, a log path that cannot be resolved does not reject the call.
    info["api_log"] = path_text_or_empty(api_log_path(app));
    info["postgres_log"] = path_text_or_empty(postgres_log_path(app));
    invoke.resolve(std::move(info));
}

// Declared noreturn, so this call is never answered.
void restart_after_app_update(const fw::AppHandle& app, const fw::Invoke&) { app.restart(); }

namespace {

// Null once the flow's listener waits; the flow's error text otherwise.
void answer_google_start(const fw::Invoke& invoke,
                         fw::Status (*start)(const fw::AppHandle&, const std::filesystem::path&),
                         const fw::AppHandle& app) {
    auto settings_file = google_auth_settings_file(app);
    // The settings file is located first; its failure rejects the call before any flow starts.
    if (!settings_file)
        return fw::reject_with_message(invoke, settings_file.error());
    if (auto started = start(app, *settings_file); !started)
        return fw::reject_with_message(invoke, started.error());
    invoke.resolve(nullptr);
}

}  // namespace

void start_google_login(const fw::AppHandle& app, const fw::Invoke& invoke) {
    // This uses start_drive_linking and the ID login uses start_sign_in; the two commands are
    // otherwise identical.
    answer_google_start(invoke, start_drive_linking, app);
}

void start_google_id_login(const fw::AppHandle& app, const fw::Invoke& invoke) {
    answer_google_start(invoke, start_sign_in, app);
}

}  // namespace zelv
