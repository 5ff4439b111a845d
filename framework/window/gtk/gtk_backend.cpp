// The window backend over GTK 3 and WebKitGTK 4.1.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include "framework/os/random_token.hpp"
#include "framework/window/bridge_scripts.hpp"
#include "framework/window/gtk/display_watch.hpp"
#include "framework/window/gtk/local_scheme.hpp"
#include "framework/window/gtk/save_dialog.hpp"
#include "framework/window/page_url.hpp"

namespace fw {
namespace {

// Messages handed to fail(): init cannot reach a display, create_window finds the label taken,
// with_window finds no such label, and make_pixbuf gets pixels of the wrong length.
constexpr const char* no_display_text = "GTK cannot open the display";
constexpr const char* window_exists_text = "a window with this label exists already";
constexpr const char* no_window_text = "no window with this label";
constexpr const char* bad_icon_text = "the icon's pixels do not match its size";

class GtkBackend;

// One open window: its GTK toplevel, its web view and content manager, and the bridge state that
// deliver_to_page, the flushes and the script-message handler share. m_windows owns it through
// unique_ptr, and each signal handler gets its raw address, so it stays at that address until
// on_destroy erases it.
struct Window {
    // Lets the static signal handlers, which receive only the Window, reach the backend's events
    // and windows.
    GtkBackend* backend = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool devtools = false;  // The configuration allows the inspector.
    // Set by toggle_devtools when it shows the inspector; on_inspector_closed clears it when the
    // inspector is closed any other way.
    bool devtools_open = false;
    std::string outbox;  // Messages for the page not yet handed over, comma-separated, oldest first.
    bool answering = false;  // The page's calls are being handled: the outbox becomes their reply.
    std::uint64_t batches = 0;  // Handed to the page so far, by reply or by evaluation: the last one's number.
    std::string token;  // Begins every post of the window's own page script.
    // The top frame's address when its origin was last judged, and that origin: a page
    // posts many times between navigations.
    std::string judged_address;
    std::string origin;
};

// scheme://host[:port] of an address, as the native side judges a page's origin.
std::string origin_of(const char* address) {
    if (address == nullptr) {
        return {};
    }
    // An address that does not parse gives an empty origin, as a null one does, and that empty
    // origin is what the page's calls then carry.
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        return {};
    }
    std::string origin = g_uri_get_scheme(uri);
    origin += "://";
    if (const char* host = g_uri_get_host(uri)) {
        origin += host;
    }
    if (g_uri_get_port(uri) != -1) {
        origin += ':' + std::to_string(g_uri_get_port(uri));
    }
    g_uri_unref(uri);
    return origin;
}

// Whether `text` begins with `token`, in a time that does not tell how much of it matched.
bool signed_with(std::string_view text, std::string_view token) {
    // A text shorter than the token cannot begin with it; this length check is the only early
    // return.
    if (text.size() < token.size()) {
        return false;
    }
    // The byte differences are OR-ed together over the whole token length, whatever the earlier
    // bytes gave, so the loop never stops at the first mismatch.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        differ |= static_cast<unsigned char>(text[i] ^ token[i]);
    }
    return differ == 0;
}

// A WindowBackend whose work happens on the GTK main loop. post queues tasks under m_tasks_mutex
// for drain_tasks to run on the loop; the other members use m_windows and m_flush_source without a
// lock. Pages post to on_script_message, and what the program sends them gathers in each window's
// outbox until a reply or flush_outboxes hands it over.
class GtkBackend final : public WindowBackend {
public:
    explicit GtkBackend(AllowAutomation automation) : m_automation(automation == AllowAutomation::Yes) {}

    // m_shutting_down is set first so that on_destroy, which runs for each window destroyed below,
    // does not report that all windows closed. The pending idle sources are removed so that
    // neither fires into a destroyed backend.
    ~GtkBackend() override {
        m_shutting_down = true;
        {
            std::lock_guard lock(m_tasks_mutex);
            if (m_drain_source != 0) {
                g_source_remove(m_drain_source);
            }
        }
        if (m_flush_source != 0) {
            g_source_remove(m_flush_source);
        }
        // Each gtk_widget_destroy runs on_destroy, which erases that window from m_windows, so the
        // vector shrinks until the loop ends.
        while (!m_windows.empty()) {
            gtk_widget_destroy(m_windows.back()->window);
        }
        if (m_context != nullptr) {
            g_object_unref(m_context);
        }
    }

    Status init(WindowEvents events, PageBridge bridge) override {
        // Without a display nothing else is set up, and init fails with no_display_text.
        if (!gtk_init_check(nullptr, nullptr)) {
            return fail(no_display_text);
        }
        m_events = std::move(events);
        m_bridge = std::move(bridge);
        // The DisplayWatch is given a callback that runs display_gone.
        m_display_watch.emplace([this] { display_gone(); });
        m_local_origin = local_origin(m_bridge.local_scheme);
        m_context = webkit_web_context_new();
        // Must come after m_events is set: the scheme handler keeps the address of m_events, which
        // lives as long as the backend, and the destructor releases the context.
        register_local_scheme(m_context, m_bridge.local_scheme, m_events);
        // Only with automation allowed does the context accept a driver's session;
        // on_automation_started then hands the driver the first window.
        if (m_automation) {
            webkit_web_context_set_automation_allowed(m_context, TRUE);
            g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
        }
        return ok();
    }

    // Labels are unique, so a label already open fails before anything is made. The token and the
    // pixbuf are made before any GTK window or view, so a failure there leaves no widget behind.
    Status create_window(const WindowConfig& config, const std::optional<WindowIcon>& icon) override {
        if (find(config.label) != nullptr) {
            return fail(window_exists_text);
        }
        std::string token = FW_TRY(random_token());
        GdkPixbuf* pixbuf = nullptr;
        if (icon) {
            pixbuf = FW_TRY(make_pixbuf(*icon));
        }
        // Held by unique_ptr until it is pushed into m_windows at the end. The handlers get the
        // raw pointer, which stays valid after the move because the Window itself never moves.
        auto entry = std::make_unique<Window>();
        entry->backend = this;
        entry->label = config.label;
        entry->devtools = config.devtools;
        entry->token = std::move(token);
        // The content manager carries the page script with this window's own token, so each
        // window's page signs its posts with a different token.
        entry->content = make_content_manager(entry.get());
        entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                                   entry->content, "is-controlled-by-automation", m_automation, nullptr));
        entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(entry->window);
        gtk_window_set_title(window, config.title.c_str());
        gtk_window_set_default_size(window, static_cast<gint>(config.width), static_cast<gint>(config.height));
        gtk_window_set_resizable(window, config.resizable);
        gtk_window_set_decorated(window, config.decorations);
        if (pixbuf != nullptr) {
            gtk_window_set_icon(window, pixbuf);
            // The reference from make_pixbuf is dropped here once gtk_window_set_icon has been
            // given the pixbuf.
            g_object_unref(pixbuf);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));

        // delete-event lets close_requested veto a close from the user; destroy releases the entry
        // whatever destroyed the window.
        g_signal_connect(entry->window, "delete-event", G_CALLBACK(on_delete), entry.get());
        g_signal_connect(entry->window, "destroy", G_CALLBACK(on_destroy), entry.get());
        g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
        g_signal_connect(entry->view, "close", G_CALLBACK(on_view_close), entry.get());
        g_signal_connect(webkit_web_view_get_inspector(entry->view), "closed", G_CALLBACK(on_inspector_closed),
                         entry.get());

        if (config.maximized) {
            gtk_window_maximize(window);
        }
        // The page starts loading before the window is shown and before the entry joins m_windows.
        webkit_web_view_load_uri(entry->view, page_url(config.url, m_local_origin).c_str());
        gtk_widget_show_all(entry->window);
        m_windows.push_back(std::move(entry));
        return ok();
    }

    // Blocks in gtk_main until a quit task, or any other gtk_main_quit, ends the loop.
    int run() override {
        gtk_main();
        // Nothing runs any more: the dialogs still open, and those asked for but not yet
        // shown, are answered none, so no thread waits for them for ever.
        m_save_dialogs.close_all();
        // Tasks still queued are swapped out under the lock and dropped without running, and
        // m_loop_ended makes post refuse any new ones.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_tasks_mutex);
            m_loop_ended = true;
            dropped.swap(m_tasks);
        }
        // What was delivered in the loop's last turn still goes out, as it would have at once.
        if (m_flush_source != 0) {
            g_source_remove(m_flush_source);
            flush_outboxes(this);
        }
        return m_exit_code;
    }

    // Goes through post, so the exit code is set and the loop quit on the main thread, after the
    // tasks posted before it. Once run has returned the task is dropped, and m_exit_code no longer
    // changes.
    void quit(int code) override {
        post([this, code] {
            m_exit_code = code;
            gtk_main_quit();
        });
    }

    // Callable off the main thread: the queue and m_drain_source are touched only under
    // m_tasks_mutex. A single idle source serves every task queued before it fires, and
    // m_drain_source is non-zero while that source is pending.
    void post(std::function<void()> task) override {
        std::lock_guard lock(m_tasks_mutex);
        if (m_loop_ended) {
            return;
        }
        m_tasks.push_back(std::move(task));
        if (m_drain_source == 0) {
            // Default priority, not the lower idle priority that g_idle_add uses, so queued tasks
            // do not wait behind every other default-priority source.
            m_drain_source = g_idle_add_full(G_PRIORITY_DEFAULT, drain_tasks, this, nullptr);
        }
    }

    void deliver_to_page(std::string_view label, std::string_view message) override {
        // A label with no open window drops the message.
        Window* entry = find(label);
        if (entry == nullptr) {
            return;
        }
        // The messages of one main-loop turn reach the page in one evaluation: each
        // evaluation costs the web process far more than the message it carries. Those
        // given while the page's calls are handled go back as the reply to those calls.
        if (!entry->outbox.empty()) {
            // Example: delivering a and then b leaves the outbox as a,b, which flush_outbox sends
            // as [a,b] in a single evaluation.
            entry->outbox += ',';
        }
        entry->outbox += message;
        // While the page's calls are being handled no flush is scheduled: on_script_message takes
        // the outbox as its reply when they are done.
        if (!entry->answering && m_flush_source == 0) {
            m_flush_source = g_idle_add_full(G_PRIORITY_DEFAULT, flush_outboxes, this, nullptr);
        }
    }

    std::vector<std::string> labels() const override {
        // In creation order, since windows are only appended and are erased where they stand.
        std::vector<std::string> out;
        for (const auto& entry : m_windows) {
            out.push_back(entry->label);
        }
        return out;
    }

    std::optional<WindowState> state(std::string_view label) const override {
        // Every field is read live from GTK and WebKit; a label with no window gives nullopt.
        const Window* entry = find(label);
        if (entry == nullptr) {
            return std::nullopt;
        }
        GtkWindow* window = GTK_WINDOW(entry->window);
        WindowState state;
        state.title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
        state.url = webkit_web_view_get_uri(entry->view) != nullptr ? webkit_web_view_get_uri(entry->view) : "";
        state.maximized = gtk_window_is_maximized(window);
        state.visible = gtk_widget_get_visible(entry->window);
        state.focused = gtk_window_is_active(window);
        state.decorated = gtk_window_get_decorated(window);
        state.resizable = gtk_window_get_resizable(window);
        state.scale_factor = gtk_widget_get_scale_factor(entry->window);
        state.developer_extras = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(entry->view));
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(window, &width, &height);
        state.inner_size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        // Before the window is realized there is no GdkWindow: the outer size then stays equal to
        // the inner size, and the positions, minimized and fullscreen keep WindowState's defaults.
        state.outer_size = state.inner_size;
        if (GdkWindow* gdk_window = gtk_widget_get_window(entry->window)) {
            const GdkWindowState flags = gdk_window_get_state(gdk_window);
            state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
            state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            gint x = 0;
            gint y = 0;
            gdk_window_get_origin(gdk_window, &x, &y);
            state.inner_position = {x, y};
            GdkRectangle frame{};
            // The frame extents include the decorations, so the outer position and size cover the
            // whole frame, while inner_position is where the client area begins.
            gdk_window_get_frame_extents(gdk_window, &frame);
            state.outer_position = {frame.x, frame.y};
            state.outer_size = {static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)};
        }
        return state;
    }

    Status unminimize(std::string_view label) override {
        return with_window(label, [](Window& entry) { gtk_window_deiconify(GTK_WINDOW(entry.window)); });
    }

    Status set_focus(std::string_view label) override {
        return with_window(label, [](Window& entry) { gtk_window_present(GTK_WINDOW(entry.window)); });
    }

    Status toggle_maximize(std::string_view label) override {
        return with_window(label, [](Window& entry) {
            GtkWindow* window = GTK_WINDOW(entry.window);
            if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
        });
    }

    Status close(std::string_view label) override {
        // Destroying the widget runs on_destroy, which frees the entry, so nothing may touch the
        // Window after this call.
        return with_window(label, [](Window& entry) { gtk_widget_destroy(entry.window); });
    }

    void show_save_dialog(const SaveDialogOptions& options, SaveDialogAnswer answer) override {
        m_save_dialogs.show(options, std::move(answer));
    }

    Status toggle_devtools(std::string_view label) override {
        return with_window(label, [](Window& entry) {
            // A window configured without devtools ignores the toggle and still returns ok.
            if (!entry.devtools) {
                return;
            }
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(entry.view);
            if (entry.devtools_open) {
                webkit_web_inspector_close(inspector);
                entry.devtools_open = false;
                return;
            }
            // Developer extras stay off until someone asks for the inspector.
            webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(entry.view), TRUE);
            webkit_web_inspector_show(inspector);
            entry.devtools_open = true;
        });
    }

private:
    Window* find(std::string_view label) const {
        const auto found = std::ranges::find_if(m_windows, [&](const auto& entry) { return entry->label == label; });
        return found == m_windows.end() ? nullptr : found->get();
    }

    // The view is compared as well as the label, so a window closed and another opened under the
    // same label still count as closed.
    bool is_open(std::string_view label, const WebKitWebView* view) const {
        const Window* entry = find(label);
        return entry != nullptr && entry->view == view;
    }

    template <class Action>
    Status with_window(std::string_view label, Action action) {
        Window* entry = find(label);
        if (entry == nullptr) {
            return fail(no_window_text);
        }
        action(*entry);
        return ok();
    }

    static Result<GdkPixbuf*> make_pixbuf(const WindowIcon& icon) {
        // Example: a 16 by 16 icon needs 16*16*4 = 1024 bytes of RGBA, with 8 bits per channel,
        // alpha included, and rows 64 bytes apart.
        const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
        if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
            return fail(bad_icon_text);
        }
        // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon staying alive.
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        g_bytes_unref(bytes);
        return pixbuf;
    }

    WebKitUserContentManager* make_content_manager(Window* entry) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string handler(bridge_handler);
        // The script is injected into the top frame only, at document start, before the page's own
        // scripts run.
        const std::string source = page_script_with_token(m_bridge.page_script, entry->token);
        WebKitUserScript* page = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, page);
        webkit_user_script_unref(page);
        // The signal detail is the handler name, so only messages posted to bridge_handler reach
        // on_script_message, and the reply-capable registration lets it return a value to the
        // page.
        const std::string signal = "script-message-with-reply-received::" + handler;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), entry);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        return content;
    }

    static gboolean drain_tasks(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        {
            std::lock_guard lock(self->m_tasks_mutex);
            // Cleared before the tasks run, so a task that posts schedules a new source instead of
            // adding to a queue already swapped out.
            self->m_drain_source = 0;
        }
        self->run_posted();
        return G_SOURCE_REMOVE;
    }

    // What was posted so far, in order.
    void run_posted() {
        // Swapped out under the lock and run without it, so a task may call post without deadlock;
        // what it posts waits for the next drain.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_tasks_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks) {
            task();
        }
    }

    // The program ends as asked to by a signal, and the loop without another turn: what
    // that end posted, the loop's quit among it, runs now.
    void display_gone() {
        if (m_events.display_lost) {
            m_events.display_lost();
        }
        run_posted();
    }

    static gboolean flush_outboxes(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        // Cleared first, so a later delivery schedules a fresh source.
        self->m_flush_source = 0;
        for (const auto& entry : self->m_windows) {
            flush_outbox(*entry);
        }
        return G_SOURCE_REMOVE;
    }

    static void flush_outbox(Window& entry) {
        if (entry.outbox.empty()) {
            return;
        }
        // Each batch is numbered by incrementing batches. Example: the third batch goes out as 3,
        // the number a new document later receives from the token-only post.
        const std::string script =
            page_delivery_script(entry.backend->m_local_origin, ++entry.batches, "[" + entry.outbox + "]");
        entry.outbox.clear();
        webkit_web_view_evaluate_javascript(entry.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    // The page posts the window's token followed by its calls' texts, one a line, oldest
    // first; a new document posts the token alone. The answers given while the calls are
    // handled go back as the reply, without an evaluation of their own.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* post, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* entry = static_cast<Window*>(data);
        // Posts that are not strings are refused.
        if (!jsc_value_is_string(post)) {
            return FALSE;
        }
        JSCContext* context = jsc_value_get_context(post);
        // jsc_value_to_string returns a new string that must be freed, so it is copied into text
        // first.
        char* raw = jsc_value_to_string(post);
        const std::string text = raw != nullptr ? raw : "";
        g_free(raw);
        // A frame of another origin can reach the handler; it does not know the token.
        if (!signed_with(text, entry->token)) {
            return FALSE;
        }
        const std::string_view calls = std::string_view(text).substr(entry->token.size());
        // A new document of the window asks which batches were made before it.
        if (calls.empty()) {
            // Example: after five batches a new document gets 5 back.
            reply_with(reply, jsc_value_new_number(context, static_cast<double>(entry->batches)));
            if (entry->backend->m_events.document_started) {
                entry->backend->m_events.document_started(entry->label);
            }
            return TRUE;
        }
        if (!entry->backend->m_events.ipc_message) {
            return FALSE;
        }
        // Copied out before any call runs, because a call may close the window and free entry.
        GtkBackend* backend = entry->backend;
        WebKitWebView* view = entry->view;
        const std::string origin = page_origin(*entry);
        const std::string label = entry->label;
        // The earlier flag is saved and put back rather than cleared, so a handling nested inside
        // another for the same window does not end the outer one's answering.
        const bool outer_answering = entry->answering;
        entry->answering = true;
        // A message may close the window; the later ones then go, like the page, unheard.
        for (std::size_t start = 0; start <= calls.size() && backend->is_open(label, view);) {
            const std::size_t end = std::min(calls.find('\n', start), calls.size());
            backend->m_events.ipc_message(label, origin, std::string(calls.substr(start, end - start)));
            start = end + 1;
        }
        // Looked up again because entry may be gone. If the window closed, nothing is replied and
        // answering is not restored, since that Window no longer exists.
        Window* open = backend->find(label);
        if (open == nullptr || open->view != view) {
            return TRUE;
        }
        open->answering = outer_answering;
        if (!open->outbox.empty()) {
            // One string, N then TEXT: WebKit hands a string back far cheaper than an array.
            const std::string text = std::to_string(++open->batches) + "[" + open->outbox + "]";
            open->outbox.clear();
            GBytes* bytes = g_bytes_new_static(text.data(), text.size());
            reply_with(reply, jsc_value_new_string_from_bytes(context, bytes));
            g_bytes_unref(bytes);
        }
        return TRUE;
    }

    static const std::string& page_origin(Window& entry) {
        // The address is reparsed only when it differs from the one judged last time.
        const char* address = webkit_web_view_get_uri(entry.view);
        const std::string_view now = address != nullptr ? address : "";
        if (now != entry.judged_address) {
            entry.judged_address = now;
            entry.origin = origin_of(address);
        }
        return entry.origin;
    }

    // Takes the value's reference.
    static void reply_with(WebKitScriptMessageReply* reply, JSCValue* value) {
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        // Returning TRUE keeps GTK from destroying the window; with no close_requested callback
        // every close is allowed.
        auto* entry = static_cast<Window*>(data);
        const auto& close_requested = entry->backend->m_events.close_requested;
        const bool allow = !close_requested || close_requested(entry->label);
        return allow ? FALSE : TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        // Disconnects every handler that carries entry before erasing it, because erasing frees
        // the Window.
        auto* entry = static_cast<Window*>(data);
        GtkBackend* self = entry->backend;
        g_signal_handlers_disconnect_by_data(entry->content, entry);
        g_signal_handlers_disconnect_by_data(entry->view, entry);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(entry->view), entry);
        g_object_unref(entry->content);
        std::erase_if(self->m_windows, [&](const auto& window) { return window.get() == entry; });
        // Not reported while the destructor is running, since the destructor closes every window
        // itself.
        if (self->m_windows.empty() && !self->m_shutting_down && self->m_events.all_windows_closed) {
            self->m_events.all_windows_closed();
        }
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
        auto* entry = static_cast<Window*>(data);
        // Only a finished load is reported.
        if (load_event == WEBKIT_LOAD_FINISHED && entry->backend->m_events.page_loaded) {
            entry->backend->m_events.page_loaded(entry->label);
        }
    }

    // The automation driver closes its browsing context when its session ends; that
    // ends the program.
    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* entry = static_cast<Window*>(data);
        // Without automation the view's close signal is ignored and the window stays open.
        if (entry->backend->m_automation) {
            entry->backend->quit(0);
        }
    }

    static void on_inspector_closed(WebKitWebInspector*, gpointer data) {
        static_cast<Window*>(data)->devtools_open = false;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        // Names the application after the program name for the driver, and answers its requests
        // for views through on_create_web_view.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, g_get_prgname());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    }

    // The driver drives the first window; the program makes no others for it.
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        // With no window open the driver gets no view.
        return self->m_windows.empty() ? nullptr : self->m_windows.front()->view;
    }

    bool m_automation;
    // Set by the destructor so that closing its windows does not report all_windows_closed.
    bool m_shutting_down = false;
    // Set by a quit task and returned by run.
    int m_exit_code = 0;
    WindowEvents m_events;
    PageBridge m_bridge;
    // Computed in init from the local scheme; used by page_url and by every delivery script.
    std::string m_local_origin;
    WebKitWebContext* m_context = nullptr;
    std::vector<std::unique_ptr<Window>> m_windows;
    gtk::SaveDialogs m_save_dialogs;
    // Optional because it can only be made in init, once GTK is up.
    std::optional<gtk::DisplayWatch> m_display_watch;
    // Guards m_tasks, m_loop_ended and m_drain_source.
    std::mutex m_tasks_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_loop_ended = false;  // Under m_tasks_mutex: what is posted from now on never runs.
    guint m_drain_source = 0;  // The idle source that runs the queued tasks, while one is due.
    guint m_flush_source = 0;  // Main thread: the idle source that hands the outboxes to the pages.
};

}  // namespace

// With AllowAutomation::Yes, a WebKit automation driver may take over the first window.
std::unique_ptr<WindowBackend> make_gtk_backend(AllowAutomation automation) {
    return std::make_unique<GtkBackend>(automation);
}

}  // namespace fw
