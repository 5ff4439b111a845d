#pragma once
// The run-event handler: at the end of the event loop, once a backend start under way
// has registered what it started, the API service is killed and reaped, then
// PostgreSQL is stopped.

#include "framework/app/app_handle.hpp"
#include "framework/app/run_event.hpp"

namespace zelv {

void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

}  // namespace zelv
