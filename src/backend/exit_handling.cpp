#include "src/backend/exit_handling.hpp"

#include <chrono>

#include "src/backend/api_sidecar.hpp"
#include "src/backend/postgres/manager.hpp"
#include "src/backend/start_in_progress.hpp"

namespace zelv {

namespace {

// A killed process ends at once; the bound only keeps a wedged one from holding the
// main thread, and the kernel reaps it later.
constexpr std::chrono::milliseconds reap_limit{5000};

void stop_api_service(const fw::AppHandle& app) {
    auto sidecar = app.try_state<ApiSidecar>();
    if (!sidecar)
        return;
    std::optional<fw::Child> child;
    {
        std::lock_guard lock(sidecar->mutex);
        child.swap(sidecar->child);
    }
    if (child)
        (void)child->terminate(reap_limit);
}

}  // namespace

void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
    if (!std::holds_alternative<fw::run_event::Exit>(event))
        return;
    // A start under way registers what it starts first: only then can it be stopped.
    start_in_progress(app)->end_program();
    stop_api_service(app);
    if (auto pg = app.try_state<PgState>())
        stop_postgres(*pg);
}

}  // namespace zelv
