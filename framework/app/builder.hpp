#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/app/app_handle.hpp"
#include "framework/app/context.hpp"
#include "framework/app/plugin.hpp"
#include "framework/app/run_event.hpp"
#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/window/backend.hpp"

namespace fw {

using SetupStep = std::function<Status(const AppHandle&)>;
// Gets every call that is not a framework or plugin command; false: not handled.
using InvokeHandler = std::function<bool(const AppHandle&, Invoke&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class App {
public:
    explicit App(std::shared_ptr<AppCore> core);
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;
    // Runs the event loop on the calling thread, which must be the main thread, until
    // the application exits; gives the exit code. Meanwhile SIGTERM, SIGINT and SIGHUP
    // close the program as the closing of its windows does (the run-event handler sees
    // WindowClosing, ExitRequested and Exit, and the code is 0); a second such signal
    // ends the process at once, by the signal.
    int run(RunEventHandler handler);

private:
    std::shared_ptr<AppCore> m_core;
};

class Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    ~Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupStep step);
    Builder& invoke_handler(InvokeHandler handler);
    // Required: the program's is the GTK backend, tests may give the headless one.
    Builder& window_backend(std::unique_ptr<WindowBackend> backend);

    // Sets the plugins up, in the order they were added.
    Result<App> build(Context context) &&;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupStep m_setup;
    InvokeHandler m_invoke_handler;
    std::unique_ptr<WindowBackend> m_backend;
};

}  // namespace fw
