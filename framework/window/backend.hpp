#pragma once
// The one interface over window systems: the GTK + WebKitGTK backend for the
// program and the end-to-end tests, the headless backend for unit tests.
//
// The page bridge. `page_script` goes into every window's top frame, in the page's own
// world, at document start; it defines the page's internal IPC object. Its calls go,
// only while the top document is of the local origin, to the script-message handler
// `bridge_handler` of the page's world: the calls of one task in one post, a string
// that begins with the window's random token (which the native side gives the script,
// and which frames, reaching the same handler, do not know), followed by the calls'
// texts, one a line, oldest first. A new document first posts the token alone,
// answered with the number of the last batch made before it. Messages for the page
// come through `deliver_to_page`, which queues them per window. Those given while the
// native side handles a post go back as its reply, one string: N's digits, then TEXT;
// the others, at the end of a main-loop turn, by evaluating in the page's world a
// script that calls `window.__fwDeliver(N, TEXT)` while the top document is of the
// local origin. TEXT is the JSON array of the window's queued messages in order, N the
// batch's number in the window (from 1). The two ways may overtake each other, so the
// page takes the batches by number.
//
// Messages, page to native: {"id":N,"cmd":"…","args":{…}}
// Native to page: {"id":N,"ok":true|false,"value":…} answers call N;
//                 {"callback":H,"value":…} calls the page callback H (events).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets/served_asset.hpp"
#include "framework/base/result.hpp"

namespace fw {

inline constexpr std::string_view bridge_handler = "fwBridge";

struct LogicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct WindowIcon {
    std::span<const std::uint8_t> rgba;  // Rows from the top, four bytes a pixel.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WindowConfig {
    std::string label;
    std::string url;  // An application page ("index.html") under the local origin, or an absolute URL.
    std::string title;
    std::uint32_t width = 800;
    std::uint32_t height = 600;
    bool maximized = false;
    bool resizable = true;
    bool decorations = true;
    // The web inspector and the developer extras exist only where this is set.
    bool devtools = false;
};

struct WindowState {
    std::string title;
    std::string url;  // The page's current address.
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool fullscreen = false;
    bool developer_extras = false;  // The web inspector can open.
    LogicalSize inner_size;
    LogicalSize outer_size;
    WindowPosition inner_position;
    WindowPosition outer_position;
    double scale_factor = 1.0;
};

enum class AllowAutomation { No, Yes };

// A file-type filter of a file dialog: a display name and extensions without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// A save dialog with no title, starting folder or owner window of its own: only the
// proposed file name and the filters.
struct SaveDialogOptions {
    std::string proposed_name;
    std::vector<FileFilter> filters;
};

// Gets what a save dialog came to: the confirmed path, or none when it was cancelled.
using SaveDialogAnswer = std::function<void(std::optional<std::string> chosen)>;

// What a backend reports to the application. All calls arrive on the main thread.
struct WindowEvents {
    // A message of the bridge: the window's label, the origin of its top frame as the
    // native side sees it, and the message text.
    std::function<void(const std::string& label, const std::string& origin, const std::string& message)> ipc_message;
    // The user asked to close the window. Returning false keeps it open.
    std::function<bool(const std::string& label)> close_requested;
    // The last window is gone.
    std::function<void()> all_windows_closed;
    // The page of a window finished loading.
    std::function<void(const std::string& label)> page_loaded;
    // The connection to the display has gone, once. The loop cannot go on: it ends right
    // after this call with what the call asked for (`quit`), without another turn.
    std::function<void()> display_lost;
    // A new document of the local origin began in the window (its first post): what the
    // earlier document listened for went with it.
    std::function<void(const std::string& label)> document_started;
    // Serves a request to the local origin: the path (leading "/", no query, still
    // percent-encoded as in the URL) to an asset, or none for a missing one.
    std::function<std::optional<ServedAsset>(std::string_view path)> serve;
};

struct PageBridge {
    std::string local_scheme;  // The application's pages are served at LOCAL_SCHEME://localhost.
    std::string page_script;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Called once on the main thread before any window exists.
    virtual Status init(WindowEvents events, PageBridge bridge) = 0;
    virtual Status create_window(const WindowConfig& config, const std::optional<WindowIcon>& icon) = 0;
    // Runs the event loop on the calling thread until `quit`; gives the exit code.
    virtual int run() = 0;
    // Any thread.
    virtual void quit(int code) = 0;
    // Any thread: runs the task on the main thread, in order.
    virtual void post(std::function<void()> task) = 0;

    // The rest: main thread only.
    virtual void deliver_to_page(std::string_view label, std::string_view message) = 0;
    virtual std::vector<std::string> labels() const = 0;
    virtual std::optional<WindowState> state(std::string_view label) const = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status set_focus(std::string_view label) = 0;
    virtual Status toggle_maximize(std::string_view label) = 0;
    // Closes the window at once, without asking `close_requested`.
    virtual Status close(std::string_view label) = 0;
    // Does nothing for a window whose configuration leaves `devtools` unset.
    virtual Status toggle_devtools(std::string_view label) = 0;
    // Shows the system's save dialog, with no owner window, and returns at once; the
    // dialog answers when it closes, once, on the main thread. Dialogs still open when the
    // event loop ends are answered none.
    virtual void show_save_dialog(const SaveDialogOptions& options, SaveDialogAnswer answer) = 0;
};

std::unique_ptr<WindowBackend> make_headless_backend();
std::unique_ptr<WindowBackend> make_gtk_backend(AllowAutomation automation);

}  // namespace fw
