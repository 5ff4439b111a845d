#pragma once
// The application handle: cheap to copy, usable from any thread unless a method
// says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app/context.hpp"
#include "framework/app/state_registry.hpp"
#include "framework/base/result.hpp"
#include "framework/runtime/runtime.hpp"
#include "framework/window/backend.hpp"

namespace fw {

struct AppCore;
struct AppCoreAccess;
class WeakAppHandle;

using EventId = std::uint64_t;
// Gets the payload as it was emitted, members in their order.
using EventHandler = std::function<void(const nlohmann::ordered_json& payload)>;

// A window looked up by label. Main thread only.
class Window {
public:
    Window(std::shared_ptr<AppCore> core, std::string label);

    const std::string& label() const { return m_label; }
    std::optional<WindowState> state() const;
    Status unminimize() const;
    Status set_focus() const;

private:
    std::shared_ptr<AppCore> m_core;
    std::string m_label;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core);

    const Context& context() const;
    Runtime& runtime() const;

    // Emits an event to every listener of every webview and to native listeners.
    // The payload goes as it is, members in insertion order; none is JSON null.
    // Delivery happens on the main thread.
    Status emit(std::string_view event, nlohmann::ordered_json payload = nullptr) const;
    // Emits to the page listeners of one window only.
    Status emit_to(std::string_view label, std::string_view event, nlohmann::ordered_json payload = nullptr) const;
    // A native listener, called on the main thread.
    EventId listen(std::string event, EventHandler handler) const;
    void unlisten(EventId id) const;

    // Main thread only.
    std::optional<Window> window(std::string_view label) const;

    template <class T>
    bool manage(T value) const {
        return states().manage(std::make_shared<T>(std::move(value)));
    }
    // For state that cannot be moved, such as a value guarded by its own mutex.
    template <class T, class... Args>
    bool manage_new(Args&&... args) const {
        return states().manage(std::make_shared<T>(std::forward<Args>(args)...));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return states().find<T>();
    }

    // Ends the event loop: the run-event handler sees ExitRequested and Exit, then the
    // process ends with this code.
    void exit(int code) const;
    // Replaces the process with a fresh start of the same program and arguments. Does
    // not return, and no exit event is sent.
    [[noreturn]] void restart() const;

    void post_to_main(std::function<void()> task) const;

    // Shows the save dialog on the main thread and blocks the calling thread, which
    // must not be the main thread, until it closes: the confirmed path, or none when
    // it was cancelled or the event loop ended first.
    std::optional<std::string> show_save_dialog(SaveDialogOptions options) const;

private:
    friend struct AppCoreAccess;
    friend class WeakAppHandle;
    StateRegistry& states() const;

    std::shared_ptr<AppCore> m_core;
};

// A handle that does not keep the application alive, for what the application itself
// holds (its listeners and callbacks): a strong handle there would keep it alive by
// itself. Usable from any thread.
class WeakAppHandle {
public:
    explicit WeakAppHandle(const AppHandle& app) : m_core(app.m_core) {}

    // The handle while the application lives; none once it has gone.
    std::optional<AppHandle> lock() const {
        auto core = m_core.lock();
        return core ? std::optional<AppHandle>(AppHandle(std::move(core))) : std::nullopt;
    }

private:
    std::weak_ptr<AppCore> m_core;
};

}  // namespace fw
