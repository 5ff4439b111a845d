#pragma once
// A window backend without a display: the same application, dispatcher and plugins,
// driven by tests that play the page.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/window/backend.hpp"

namespace fw {

class HeadlessBackend final : public WindowBackend {
public:
    Status init(WindowEvents events, PageBridge bridge) override;
    Status create_window(const WindowConfig& config, const std::optional<WindowIcon>& icon) override;
    int run() override;
    void quit(int code) override;
    void post(std::function<void()> task) override;

    void deliver_to_page(std::string_view label, std::string_view message) override;
    std::vector<std::string> labels() const override;
    std::optional<WindowState> state(std::string_view label) const override;
    Status unminimize(std::string_view label) override;
    Status set_focus(std::string_view label) override;
    Status toggle_maximize(std::string_view label) override;
    Status close(std::string_view label) override;
    Status toggle_devtools(std::string_view label) override;
    void show_save_dialog(const SaveDialogOptions& options, SaveDialogAnswer answer) override;

    // Test side, any thread. A message as the bridge would post it.
    void send_from_page(std::string label, std::string origin, std::string message);
    // The user clicks the close button.
    void request_close(std::string label);
    // A new document of the local origin begins in the window, as after a reload.
    void start_document(std::string label);
    // The display goes away, as the end of a session takes it.
    void lose_display();
    void minimize(std::string_view label);
    // Waits until the page of a window has received `count` messages, or the time is up.
    std::vector<std::string> wait_for_delivered(std::string_view label, std::size_t count,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> delivered(std::string_view label) const;
    // The messages the page of a window has received so far, which are then forgotten.
    std::vector<std::string> take_delivered(std::string_view label);
    // Plays the user of the save dialogs: what each one answers. Without it, every
    // dialog is cancelled.
    using SaveDialogUser = std::function<std::optional<std::string>(const SaveDialogOptions&)>;
    void answer_save_dialogs(SaveDialogUser user);

private:
    struct HeadlessWindow {
        WindowState state;
        std::vector<std::string> delivered;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::optional<int> m_exit_code;
    WindowEvents m_events;
    std::string m_local_origin;
    std::map<std::string, HeadlessWindow, std::less<>> m_windows;
    SaveDialogUser m_save_dialog_user;
};

}  // namespace fw
