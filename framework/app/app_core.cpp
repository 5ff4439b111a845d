#include "framework/app/app_core.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "framework/app/core_commands.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/ipc/bridge_message.hpp"
#include "framework/runtime/runtime.hpp"

namespace fw {

namespace {

constexpr std::string_view command_not_found = "Command {} not found";
// A program that lost its display did not end as asked.
constexpr int display_lost_code = 1;
constexpr std::string_view left_unanswered = "it ended without an answer";
constexpr std::string_view command_broke_off_line = "[fw] command `{}` ended with an exception: {}";

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

// "plugin:NAME|COMMAND".
std::optional<PluginCommand> split_plugin_command(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    auto rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return PluginCommand{rest, {}};
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace

void AppCore::on_main(std::function<void()> task) {
    if (on_main_thread())
        task();
    else
        backend->post(std::move(task));
}

void AppCore::start() {
    for (const auto& window : context.windows) {
        if (auto created = backend->create_window(window, context.window_icon); !created) {
            print_to_stderr("failed to create window `{}`: {}", window.label, created.error());
            std::_Exit(101);
        }
    }
    if (setup) {
        if (auto status = setup(handle()); !status) {
            // A failed setup step ends the start-up; nothing of the application may run.
            print_to_stderr("error while running the setup step: {}", status.error());
            std::_Exit(101);
        }
    }
    setup_done = true;
    while (!early_calls.empty()) {
        auto call = std::move(early_calls.front());
        early_calls.pop_front();
        route(std::move(call));
    }
    fire(run_event::Ready{});
}

void AppCore::deliver(const std::string& label, const nlohmann::ordered_json& message) {
    backend->deliver_to_page(label, message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace {

// The answer to a call of a window's page goes back to that page, through the main thread.
class PageAnswer final : public Responder::Target {
public:
    PageAnswer(std::weak_ptr<AppCore> core, std::string label, Json id, std::string command)
        : m_core(std::move(core)), m_label(std::move(label)), m_id(std::move(id)), m_command(std::move(command)) {}

    // The last responder of the call went without an answer: the page would wait for
    // ever, so the call is refused. Not once the application is ending, when the page
    // goes with it: `quit_app` and what ends the process leave calls behind on purpose
    // (a restart replaces the process image, so nothing is destroyed on that road).
    ~PageAnswer() override {
        auto core = m_core.lock();
        if (core && !core->exit_requested.load() && take_unanswered())
            answer(Outcome::Rejected, OrderedJson(fmt::format(command_failed_text, m_command, left_unanswered)));
    }

    void answer(Outcome outcome, OrderedJson value) override {
        auto core = m_core.lock();
        if (!core)
            return;
        OrderedJson message = {{"id", std::move(m_id)}, {"ok", outcome == Outcome::Resolved}, {"value", std::move(value)}};
        if (core->on_main_thread())
            core->deliver(m_label, message);
        else
            core->backend->post([core, label = std::move(m_label), message = std::move(message)] {
                core->deliver(label, message);
            });
    }

private:
    std::weak_ptr<AppCore> m_core;
    std::string m_label;
    Json m_id;
    std::string m_command;
};

}  // namespace

void AppCore::receive_message(const std::string& label, const std::string& origin, const std::string& text) {
    auto message = read_bridge_message(text);
    if (!message) {
        print_to_stderr("[fw] dropped a malformed bridge message");
        return;
    }
    Invoke invoke;
    invoke.command = std::move(message->command);
    invoke.args = std::move(message->args);
    invoke.window_label = label;
    invoke.origin = origin;
    invoke.responder =
        Responder(std::make_shared<PageAnswer>(weak_from_this(), label, std::move(message->id), invoke.command));
    if (message->refusal) {
        reject_with_message(invoke, *message->refusal);
        return;
    }
    if (!setup_done) {
        early_calls.push_back(std::move(invoke));
        return;
    }
    route(std::move(invoke));
}

void AppCore::route(Invoke invoke) {
    // A body that breaks off on the main thread is refused as one on a worker is: the
    // page gets its answer, and the loop, with the whole program, goes on.
    const Responder responder = invoke.responder;
    const std::string command = invoke.command;
    try {
        dispatch(std::move(invoke));
    } catch (...) {
        const std::string what = escaped_exception_text(std::current_exception());
        print_to_stderr(command_broke_off_line, command, what);
        responder.reject(OrderedJson(fmt::format(command_failed_text, command, what)));
    }
}

void AppCore::dispatch(Invoke invoke) {
    auto origin = invoke.origin == local_origin ? Origin::Local : Origin::Remote;
    // Stricter than the permission table alone: a page of any other origin reaches no
    // command, the product's own included.
    if (origin != Origin::Local) {
        reject_with_message(invoke, command_not_allowed_by_acl(invoke.command));
        return;
    }
    auto app = handle();
    if (auto plugin_command = split_plugin_command(invoke.command)) {
        if (context.permission_check) {
            if (auto allowed = context.permission_check(invoke.command, invoke.window_label, origin); !allowed) {
                reject_with_message(invoke, allowed.error());
                return;
            }
        }
        bool handled = false;
        if (is_core_plugin(plugin_command->plugin)) {
            handled = handle_core_command(app, plugin_command->plugin, plugin_command->command, invoke);
        } else {
            for (auto& plugin : plugins)
                if (plugin->name() == plugin_command->plugin) {
                    handled = plugin->invoke(app, plugin_command->command, invoke);
                    break;
                }
        }
        if (!handled)
            reject_with_message(invoke, fmt::format(command_not_found, invoke.command));
        return;
    }
    if (!invoke_handler || !invoke_handler(app, invoke))
        reject_with_message(invoke, fmt::format(command_not_found, invoke.command));
}

void AppCore::fire(const RunEvent& event) {
    auto app = handle();
    for (auto& plugin : plugins)
        plugin->on_run_event(app, event);
    if (run_handler)
        run_handler(app, event);
}

void AppCore::request_exit(int code) {
    if (exit_requested.exchange(true))
        return;
    auto self = shared_from_this();
    on_main([self, code] {
        self->fire(run_event::ExitRequested{code});
        self->fire(run_event::Exit{code});
        self->backend->quit(code);
    });
}

// The signal closes the program as its user closes it: every window closes, and the last
// one gone ends the loop through the exit event with a close's code, 0, so the run-event
// handler's exit handling runs. No page is asked first: whoever sent the signal (a
// logout, a service manager) waits only so long, and a page may never answer.
void AppCore::close_for_end_signal() { close_all_windows(0); }

// A logout can end the display server without a signal to the program: that end takes
// the same way out, told apart by its event and its code.
void AppCore::close_for_lost_display() {
    fire(run_event::DisplayLost{});
    close_all_windows(display_lost_code);
}

void AppCore::close_all_windows(int code) {
    last_close_code = code;
    for (const auto& label : backend->labels()) {
        fire(run_event::WindowClosing{label});
        (void)backend->close(label);
    }
    // Also when no window was open; an exit already under way is not asked again.
    request_exit(code);
}

bool AppCore::close_requested(const std::string& label) {
    // A page that listens for the request decides itself: the window stays open.
    if (events.has_page_listener(close_requested_event, label)) {
        (void)handle().emit_to(label, close_requested_event);
        return false;
    }
    fire(run_event::WindowClosing{label});
    return true;
}

}  // namespace fw
