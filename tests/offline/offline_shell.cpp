// The shell without its window: the product's setup step, dispatcher and run-event
// handler on the headless backend, with the shell's file log, for tests and
// benchmarks that start it as a process. Built with OFFLINE_SHELL_WITH_WINDOW, it has
// the shell's window on the display of its environment instead. It prints "event NAME PAYLOAD" for every
// "backend-ready" and "startup-error", and writes the same to the log file as a page
// would. It has no signal handling of its own: SIGTERM, SIGINT and SIGHUP end it as
// they end the shell, through the framework's close of the program.
#include <cstdio>
#include <mutex>
#include <string>

#include "framework/app/builder.hpp"
#include "framework/plugins/log.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "src/backend/exit_handling.hpp"
#include "src/backend/startup_state.hpp"
#include "src/context/embedded_assets.hpp"
#include "src/context/generated_context.hpp"
#include "src/shell/dispatcher.hpp"
#include "src/shell/setup.hpp"

namespace {

std::mutex output_mutex;

void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void print_events(const fw::AppHandle& app) {
    for (auto name : {zelv::backend_ready_event, zelv::startup_error_event})
        app.listen(std::string(name), [app, name](const nlohmann::json& payload) {
            const std::string line = "event " + std::string(name) + " " + payload.dump();
            fw::log_line(app, fw::LogLevel::Info, line);
            say(line);
        });
}

std::unique_ptr<fw::WindowBackend> window_backend() {
#ifdef OFFLINE_SHELL_WITH_WINDOW
    return fw::make_gtk_backend(fw::AllowAutomation::No);
#else
    return std::make_unique<fw::HeadlessBackend>();
#endif
}

}  // namespace

int main() {
    auto context = zelv::generated_context(zelv::embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    fw::Builder builder;
    builder.window_backend(window_backend())
        .plugin(fw::make_log_plugin({fw::LogTarget::LogDir}))
        .setup([](const fw::AppHandle& app) {
            print_events(app);
            return zelv::setup_app(app, {});
        })
        .invoke_handler(zelv::invoke_dispatcher);
    auto app = std::move(builder).build(std::move(context).value());
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 101;
    }
    const int code = app->run(zelv::on_run_event);
    std::fflush(nullptr);
    // Like the shell: worker threads may still be busy, so no destructors run.
    std::_Exit(code);
}
