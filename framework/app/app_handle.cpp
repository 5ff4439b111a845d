/*
 * Forwards window and application calls to the shared AppCore, and routes emitted events through
 * its event bus. emit and emit_to check the event name, then queue delivery on the main thread
 * through on_main. There deliver_event takes a copy of the event's listeners and either sends each
 * page listener a callback message for its window or calls each native handler. show_save_dialog
 * posts the dialog to the main thread and blocks on a promise that the dialog's answer fulfils.
 */
#include "framework/app/app_handle.hpp"

#include <future>

#include "framework/app/app_core.hpp"
#include "framework/os/this_process.hpp"

namespace fw {

Window::Window(std::shared_ptr<AppCore> core, std::string label) : m_core(std::move(core)), m_label(std::move(label)) {}

std::optional<WindowState> Window::state() const { return m_core->backend->state(m_label); }

Status Window::unminimize() const { return m_core->backend->unminimize(m_label); }

Status Window::set_focus() const { return m_core->backend->set_focus(m_label); }

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

const Context& AppHandle::context() const { return m_core->context; }

Runtime& AppHandle::runtime() const { return m_core->runtime; }

StateRegistry& AppHandle::states() const { return m_core->states; }

namespace {

// Builds the message a page listener gets, with the listener's callback number at the top and the
// event under value, for example {"callback":7,"value":{"event":"ready","id":3,"payload":null}};
// ordered_json keeps this member order.
nlohmann::ordered_json event_message(std::uint64_t callback, std::string_view event, std::uint64_t id,
                                     const nlohmann::ordered_json& payload) {
    return {{"callback", callback}, {"value", {{"event", event}, {"id", id}, {"payload", payload}}}};
}

void deliver_event(AppCore& core, std::string_view event, const nlohmann::ordered_json& payload,
                   std::optional<std::string_view> only_window) {
    // listeners_of returns copies taken under the bus lock, so the handlers below run with the
    // lock released and may call listen or unlisten themselves.
    for (const auto& listener : core.events.listeners_of(event)) {
        if (listener.page) {
            // With a target window, page listeners of every other window are skipped.
            if (only_window && listener.page->window_label != *only_window)
                continue;
            core.deliver(listener.page->window_label, event_message(listener.page->callback, event, listener.id, payload));
        } else if (!only_window && listener.native) {
            listener.native(payload);
        }
    }
}

}  // namespace

Status AppHandle::emit(std::string_view event, nlohmann::ordered_json payload) const {
    if (event.empty())
        return fail("the event name is empty");
    // The task holds its own copy of the core pointer and owns copies of the name and payload,
    // because the caller's string_views may no longer be valid when the main thread runs it.
    auto core = m_core;
    core->on_main([core, event = std::string(event), payload = std::move(payload)] {
        deliver_event(*core, event, payload, std::nullopt);
    });
    // ok only means that delivery was queued.
    return ok();
}

Status AppHandle::emit_to(std::string_view label, std::string_view event, nlohmann::ordered_json payload) const {
    if (event.empty())
        return fail("the event name is empty");
    auto core = m_core;
    core->on_main([core, label = std::string(label), event = std::string(event), payload = std::move(payload)] {
        deliver_event(*core, event, payload, label);
    });
    return ok();
}

EventId AppHandle::listen(std::string event, EventHandler handler) const {
    return m_core->events.add_native(std::move(event), std::move(handler));
}

void AppHandle::unlisten(EventId id) const { m_core->events.remove(id); }

std::optional<Window> AppHandle::window(std::string_view label) const {
    // A window counts as existing exactly when the backend reports a state for its label. The
    // Window keeps only the label, so each later call looks it up again.
    if (!m_core->backend->state(label))
        return std::nullopt;
    return Window(m_core, std::string(label));
}

void AppHandle::exit(int code) const { m_core->request_exit(code); }

void AppHandle::post_to_main(std::function<void()> task) const { m_core->backend->post(std::move(task)); }

std::optional<std::string> AppHandle::show_save_dialog(SaveDialogOptions options) const {
    // The promise is shared by the posted task and the dialog callback. If both are destroyed
    // without set_value, the promise stores broken_promise, which get rethrows as future_error.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto chosen = answer->get_future();
    post_to_main([core = m_core, options = std::move(options), answer] {
        core->backend->show_save_dialog(options, [answer](std::optional<std::string> path) {
            answer->set_value(std::move(path));
        });
    });
    try {
        // Blocks until set_value runs. That needs the main thread, which is why the caller must
        // not be on it.
        return chosen.get();
    } catch (const std::future_error&) {
        // The loop ended and dropped the task, or the dialog's answer, unanswered.
        return std::nullopt;
    }
}

[[noreturn]] void AppHandle::restart() const {
    // The single-instance endpoint is close-on-exec too, so the new image is not taken
    // for a second start.
    restart_this_process();
}

}  // namespace fw
