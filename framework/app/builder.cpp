#include "framework/app/builder.hpp"

#include <csignal>

#include <fmt/format.h>

#include "framework/app/app_core.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/os/end_signals.hpp"
#include "framework/window/bridge_scripts.hpp"
#include "framework/window/page_url.hpp"

namespace fw {

namespace {

constexpr std::string_view no_window_backend_text = "no window backend was given";

}  // namespace

App::App(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() {
    if (m_core)
        m_core->runtime.shutdown();
}

AppHandle App::handle() const { return m_core->handle(); }

int App::run(RunEventHandler handler) {
    auto core = m_core;
    core->run_handler = std::move(handler);
    core->main_thread = std::this_thread::get_id();
    std::weak_ptr<AppCore> weak = core;
    WindowEvents events;
    events.ipc_message = [weak](const std::string& label, const std::string& origin, const std::string& text) {
        if (auto core = weak.lock())
            core->receive_message(label, origin, text);
    };
    events.close_requested = [weak](const std::string& label) {
        auto core = weak.lock();
        return !core || core->close_requested(label);
    };
    events.all_windows_closed = [weak] {
        if (auto core = weak.lock())
            core->request_exit(core->last_close_code);
    };
    events.display_lost = [weak] {
        if (auto core = weak.lock())
            core->close_for_lost_display();
    };
    events.page_loaded = [weak](const std::string& label) {
        if (auto core = weak.lock())
            core->fire(run_event::PageLoaded{label});
    };
    // The earlier document's callbacks are gone: events for them would go nowhere, and
    // a close request would wait for an answer that no page gives.
    events.document_started = [weak](const std::string& label) {
        if (auto core = weak.lock())
            core->events.remove_page_listeners(label);
    };
    events.serve = [weak](std::string_view path) -> std::optional<ServedAsset> {
        auto core = weak.lock();
        if (!core || !core->context.serve_asset)
            return std::nullopt;
        return core->context.serve_asset(path);
    };
    if (auto started = core->backend->init(std::move(events), page_bridge(core->context.local_scheme)); !started) {
        print_to_stderr("failed to start the window system: {}", started.error());
        return 1;
    }
    core->backend->post([core] { core->start(); });
    // A polite end: SIGTERM, SIGINT and SIGHUP close the program while its loop runs;
    // a second one ends it at once.
    const EndSignalListening end_signals([weak] {
        if (auto core = weak.lock())
            core->backend->post([core] { core->close_for_end_signal(); });
    });
    return core->backend->run();
}

Builder::Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    m_setup = std::move(step);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::window_backend(std::unique_ptr<WindowBackend> backend) {
    m_backend = std::move(backend);
    return *this;
}

Result<App> Builder::build(Context context) && {
    // A write to a pipe or socket whose reader has gone (standard error included) is then
    // an EPIPE failure of that write, not the end of the process. Child processes get
    // the default disposition back.
    std::signal(SIGPIPE, SIG_IGN);
    if (!m_backend)
        return fail(std::string(no_window_backend_text));
    auto core = std::make_shared<AppCore>();
    core->context = std::move(context);
    core->local_origin = local_origin(core->context.local_scheme);
    core->backend = std::move(m_backend);
    core->plugins = std::move(m_plugins);
    core->setup = std::move(m_setup);
    core->invoke_handler = std::move(m_invoke_handler);
    core->main_thread = std::this_thread::get_id();
    auto app = core->handle();
    for (auto& plugin : core->plugins)
        if (auto status = plugin->setup(app); !status)
            return fail(fmt::format("plugin `{}` failed to set up: {}", plugin->name(), status.error()));
    return App(std::move(core));
}

}  // namespace fw
