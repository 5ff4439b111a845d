#pragma once
// The shell's synchronous commands, answered on the main thread inside the
// dispatcher. Each answers its call once, except `restart_after_app_update`.

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace zelv {

void quit_app(const fw::AppHandle& app, const fw::Invoke& invoke);
void get_log_dir(const fw::AppHandle& app, const fw::Invoke& invoke);
void get_startup_state(const fw::AppHandle& app, const fw::Invoke& invoke);
void take_pending_reset_token(const fw::AppHandle& app, const fw::Invoke& invoke);
void get_db_connection_info(const fw::AppHandle& app, const fw::Invoke& invoke);
[[noreturn]] void restart_after_app_update(const fw::AppHandle& app, const fw::Invoke& invoke);
void start_google_login(const fw::AppHandle& app, const fw::Invoke& invoke);
void start_google_id_login(const fw::AppHandle& app, const fw::Invoke& invoke);

}  // namespace zelv
