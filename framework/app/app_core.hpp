#pragma once
// The shared heart of an application, behind every AppHandle. Internal to the framework.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/app_handle.hpp"
#include "framework/app/builder.hpp"
#include "framework/app/event_bus.hpp"

namespace fw {

struct AppCore : std::enable_shared_from_this<AppCore> {
    Context context;
    std::string local_origin;  // Of the application's own pages, from the context's local scheme.
    std::unique_ptr<WindowBackend> backend;
    Runtime runtime;
    StateRegistry states;
    EventBus events;
    std::vector<std::unique_ptr<Plugin>> plugins;
    SetupStep setup;
    InvokeHandler invoke_handler;
    RunEventHandler run_handler;
    std::thread::id main_thread;
    bool setup_done = false;          // Main thread only.
    std::deque<Invoke> early_calls;   // Calls that arrived before the setup step returned.
    std::atomic<bool> exit_requested{false};
    int last_close_code = 0;  // Main thread: the code that the last window's close ends the loop with.

    AppHandle handle() { return AppHandle(shared_from_this()); }
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    // Runs the task now when on the main thread, else posts it there.
    void on_main(std::function<void()> task);

    void start();  // Main thread: windows, setup step, Ready.
    void receive_message(const std::string& label, const std::string& origin, const std::string& text);
    void route(Invoke invoke);
    void dispatch(Invoke invoke);  // The route of one call, which may throw.
    void fire(const RunEvent& event);
    void request_exit(int code);
    bool close_requested(const std::string& label);
    // Main thread: a signal asked the program to end (framework/os/end_signals.hpp).
    void close_for_end_signal();
    // Main thread: the display went away; the program ends as for an end signal.
    void close_for_lost_display();
    // Main thread: closes every window without asking its page, then ends with `code`.
    void close_all_windows(int code);
    void deliver(const std::string& label, const nlohmann::ordered_json& message);
};

// The framework's own way from a handle to its core; the handle keeps it private.
struct AppCoreAccess {
    static const std::shared_ptr<AppCore>& core(const AppHandle& app) { return app.m_core; }
};

}  // namespace fw
