/*
 * A WindowBackend with no display: windows are only WindowState records in a map keyed by label,
 * and each message delivered to a page is kept in its window's list to be read back. run loops on
 * a condition variable, running posted tasks in order until quit sets an exit code and the queue
 * is empty. send_from_page, start_document, request_close and lose_display post tasks that fire
 * the matching WindowEvents on the run thread. One mutex guards all state, and m_changed wakes
 * both run and wait_for_delivered.
 */
#include "framework/window/headless/headless_backend.hpp"

#include <utility>

#include <fmt/format.h>

#include "framework/window/page_url.hpp"

namespace fw {

std::unique_ptr<WindowBackend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

Status HeadlessBackend::init(WindowEvents events, PageBridge bridge) {
    std::lock_guard lock(m_mutex);
    m_events = std::move(events);
    // Only the local scheme is kept from the bridge, to resolve each window's url.
    m_local_origin = fw::local_origin(bridge.local_scheme);
    return ok();
}

// The icon is ignored. A window starts visible and focused with its outer size equal to its inner
// size, and a duplicate label fails and leaves the first window unchanged.
Status HeadlessBackend::create_window(const WindowConfig& config, const std::optional<WindowIcon>&) {
    std::lock_guard lock(m_mutex);
    HeadlessWindow window;
    window.state.title = config.title;
    window.state.url = page_url(config.url, m_local_origin);
    window.state.maximized = config.maximized;
    window.state.visible = true;
    window.state.focused = true;
    window.state.decorated = config.decorations;
    window.state.resizable = config.resizable;
    window.state.inner_size = {config.width, config.height};
    window.state.outer_size = {config.width, config.height};
    if (!m_windows.emplace(config.label, std::move(window)).second)
        return fail(fmt::format("a window labelled `{}` already exists", config.label));
    return ok();
}

int HeadlessBackend::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Wakes for a task or an exit code. Tasks run one at a time with the lock released, so
        // they can post, quit or query the backend.
        m_changed.wait(lock, [this] { return !m_tasks.empty() || m_exit_code; });
        if (m_tasks.empty())
            return *m_exit_code;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

void HeadlessBackend::quit(int code) {
    std::lock_guard lock(m_mutex);
    // The first code wins; a later quit keeps it but still clears the queue.
    if (!m_exit_code)
        m_exit_code = code;
    m_tasks.clear();  // Like a real loop: once it has quit, nothing more runs.
    m_changed.notify_all();
}

void HeadlessBackend::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    // After quit every post is dropped.
    if (m_exit_code)
        return;
    m_tasks.push_back(std::move(task));
    m_changed.notify_all();
}

void HeadlessBackend::deliver_to_page(std::string_view label, std::string_view message) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_windows.find(label); found != m_windows.end())
        found->second.delivered.emplace_back(message);
    // Notifies even for an unknown label, so a waiter learns that the window is gone.
    m_changed.notify_all();
}

std::vector<std::string> HeadlessBackend::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

std::optional<WindowState> HeadlessBackend::state(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second.state;
}

namespace {

// Changes a window's state under the mutex; an unknown label fails.
template <class Windows, class Change>
Status change_window(std::mutex& mutex, Windows& windows, std::string_view label, Change change) {
    std::lock_guard lock(mutex);
    auto found = windows.find(label);
    if (found == windows.end())
        return fail(fmt::format("window not found: {}", label));
    change(found->second.state);
    return ok();
}

}  // namespace

Status HeadlessBackend::unminimize(std::string_view label) {
    return change_window(m_mutex, m_windows, label, [](WindowState& state) { state.minimized = false; });
}

Status HeadlessBackend::set_focus(std::string_view label) {
    return change_window(m_mutex, m_windows, label, [](WindowState& state) { state.focused = true; });
}

Status HeadlessBackend::toggle_maximize(std::string_view label) {
    return change_window(m_mutex, m_windows, label, [](WindowState& state) { state.maximized = !state.maximized; });
}

// Always fails, whatever the label.
Status HeadlessBackend::toggle_devtools(std::string_view) { return fail("no developer tools without a display"); }

void HeadlessBackend::minimize(std::string_view label) {
    (void)change_window(m_mutex, m_windows, label, [](WindowState& state) {
        state.minimized = true;
        state.focused = false;
    });
}

Status HeadlessBackend::close(std::string_view label) {
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end())
            return fail(fmt::format("window not found: {}", label));
        m_windows.erase(found);
        last = m_windows.empty();
    }
    // Called after the lock is released, so the callback may call back into the backend; only the
    // close that empties the map reports.
    if (last && m_events.all_windows_closed)
        m_events.all_windows_closed();
    return ok();
}

void HeadlessBackend::send_from_page(std::string label, std::string origin, std::string message) {
    // Queued like any other task, so the callback runs on the run thread in post order.
    post([this, label = std::move(label), origin = std::move(origin), message = std::move(message)] {
        if (m_events.ipc_message)
            m_events.ipc_message(label, origin, message);
    });
}

void HeadlessBackend::start_document(std::string label) {
    post([this, label = std::move(label)] {
        if (m_events.document_started)
            m_events.document_started(label);
    });
}

void HeadlessBackend::request_close(std::string label) {
    post([this, label = std::move(label)] {
        // A close_requested that returns false keeps the window open.
        if (!m_events.close_requested || m_events.close_requested(label))
            (void)close(label);
    });
}

void HeadlessBackend::lose_display() {
    post([this] {
        if (m_events.display_lost)
            m_events.display_lost();
    });
}

std::vector<std::string> HeadlessBackend::wait_for_delivered(std::string_view label, std::size_t count,
                                                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns once count messages have arrived, the window is gone or the timeout passes, with
    // whatever was delivered by then; an unknown window gives an empty list.
    m_changed.wait_for(lock, timeout, [&] {
        auto found = m_windows.find(label);
        return found == m_windows.end() || found->second.delivered.size() >= count;
    });
    auto found = m_windows.find(label);
    return found == m_windows.end() ? std::vector<std::string>{} : found->second.delivered;
}

std::vector<std::string> HeadlessBackend::delivered(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? std::vector<std::string>{} : found->second.delivered;
}

std::vector<std::string> HeadlessBackend::take_delivered(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    // Empties the window's list, so the next take returns only newer messages.
    return found == m_windows.end() ? std::vector<std::string>{} : std::exchange(found->second.delivered, {});
}

void HeadlessBackend::show_save_dialog(const SaveDialogOptions& options, SaveDialogAnswer answer) {
    SaveDialogUser user;
    {
        std::lock_guard lock(m_mutex);
        // The user function is copied under the lock and called outside it; the answer comes at
        // once on the caller's thread, and none when no user is set.
        user = m_save_dialog_user;
    }
    answer(user ? user(options) : std::nullopt);
}

void HeadlessBackend::answer_save_dialogs(SaveDialogUser user) {
    std::lock_guard lock(m_mutex);
    m_save_dialog_user = std::move(user);
}

}  // namespace fw
