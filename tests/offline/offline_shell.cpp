// The shell without its window: the product's setup step, dispatcher and run-event
// handler on the headless backend, with the shell's file log, for tests and
// benchmarks that start it as a process. It prints "event NAME PAYLOAD" for every
// "backend-ready" and "startup-error", and writes the same to the log file as a page
// would, and ends through the event loop (exit code 0) on SIGTERM or SIGINT, as a
// window that is closed ends the shell.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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

int exit_pipe[2] = {-1, -1};

void on_exit_signal(int) {
    const char byte = 1;
    (void)!::write(exit_pipe[1], &byte, 1);
}

// Libraries start threads of their own, so any thread may take the signal: its handler
// only wakes this thread, which asks the event loop to end.
void exit_on_signal(const fw::AppHandle& app) {
    if (::pipe2(exit_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
    std::thread([app] {
        char byte = 0;
        while (::read(exit_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        app.exit(0);
    }).detach();
}

}  // namespace

int main() {
    auto context = zelv::generated_context(zelv::embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    fw::Builder builder;
    builder.window_backend(std::make_unique<fw::HeadlessBackend>())
        .plugin(fw::make_log_plugin({fw::LogTarget::LogDir}))
        .setup([](const fw::AppHandle& app) {
            print_events(app);
            exit_on_signal(app);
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
