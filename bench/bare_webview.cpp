// The bench's bare GTK + WebKitGTK program: one window, one web view and a page served
// from memory through a custom URI scheme, with nothing of the shell. The benchmarks
// set it beside the shell to see what the shell adds.
//
//   bare_webview page WEB_DIR   shows WEB_DIR/index.html and says when it has loaded
//   bare_webview ipc            runs the IPC loop against a main-world message handler
//                               and prints the results

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/whole_process/bare_webview_lines.hpp"
#include "bench/whole_process/ipc_loop_script.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::bench;

// C texts: WebKitGTK takes them up to their NUL.
constexpr const char* scheme = "bare";
// Pages load from this scheme, so the URL's path "/index.html" is the key that serve looks up in
// the file map.
constexpr const char* page_url = "bare://localhost/index.html";
// Both handler names must match the window.webkit.messageHandlers names used in the IPC page's
// script, or its postMessage calls reach nothing.
constexpr const char* call_handler = "bareIpc";
constexpr const char* result_handler = "bareResult";
constexpr int window_width = 800;
constexpr int window_height = 600;

struct File {
    std::string bytes;
    std::string media_type;
};

using Files = std::map<std::string, File>;

// Chooses the type by the exact, case-sensitive extension: "app.js" gives ".js" and so
// "text/javascript", while "data.json" or "INDEX.HTML" fall back to "application/octet-stream".
std::string media_type_of(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"}, {".svg", "image/svg+xml"}};
    auto found = types.find(path.extension().string());
    return found != types.end() ? found->second : "application/octet-stream";
}

// Every file under the directory, read once into memory, by its path in the URL.
Files read_web_dir(const std::filesystem::path& dir) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Directories and other non-regular entries have no bytes to serve and are skipped.
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Keys are rooted, forward-slash paths, so WEB_DIR/assets/app.js becomes "/assets/app.js",
        // the form the scheme request's path takes.
        files["/" + entry.path().lexically_relative(dir).generic_string()] = {std::move(bytes),
                                                                              media_type_of(entry.path())};
    }
    return files;
}

// The IPC page: a promise per call, answered by the native side calling __bareAnswer.
std::string ipc_page() {
    // Each call stores its resolver under a fresh id and posts {id, cmd, args} to bareIpc;
    // __bareAnswer looks the id up, drops it and resolves with the answer's value. The loop starts
    // in a zero-delay timeout after load and posts its result, or its error as text, to
    // bareResult.
    constexpr std::string_view page_script = R"js(
const pending = new Map();
let nextId = 1;
window.__bareAnswer = (text) => {
  const message = JSON.parse(text);
  const resolve = pending.get(message.id);
  pending.delete(message.id);
  resolve(message.value);
};
const call = () => new Promise((resolve) => {
  const id = nextId++;
  pending.set(id, resolve);
  window.webkit.messageHandlers.bareIpc.postMessage(JSON.stringify({ id, cmd: "get_startup_state", args: {} }));
});
window.addEventListener("load", () => setTimeout(() => {
  ipcLoop(call, PLAN).then(
    (result) => window.webkit.messageHandlers.bareResult.postMessage(JSON.stringify(result)),
    (error) => window.webkit.messageHandlers.bareResult.postMessage(JSON.stringify({ error: String(error) })));
}, 0));
)js";
    std::string script(page_script);
    // Puts the default plan's literal in place of the one PLAN token, the argument passed to
    // ipcLoop.
    script.replace(script.find("PLAN"), 4, ipc_loop_plan_literal(IpcLoopPlan{}));
    // ipc_loop_script comes first inside the same script element, so ipcLoop is defined before the
    // load handler calls it.
    return fmt::format("<!doctype html><html><head><meta charset=\"utf-8\"><title>bare ipc</title></head>"
                       "<body><script>{}{}</script></body></html>",
                       ipc_loop_script(), script);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const Files*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path is answered like an unknown one, with G_IO_ERROR_NOT_FOUND.
    auto found = path != nullptr ? files.find(path) : files.end();
    if (found == files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new_static wraps the string's buffer without copying, so the bytes stay valid only
    // while the file map does; main keeps that map alive until gtk_main returns.
    GBytes* bytes = g_bytes_new_static(found->second.bytes.data(), found->second.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->second.bytes.size()),
                                     found->second.media_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        // Page mode's only output: startup_bench waits for this line to time the load.
        std::printf("%s\n", bare_page_loaded_line.data());
        std::fflush(stdout);
    }
}

std::string string_of(WebKitJavascriptResult* result) {
    // jsc_value_to_string returns a newly allocated C string that the caller frees with g_free,
    // hence the copy into a std::string before freeing.
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::string out = text;
    g_free(text);
    return out;
}

// Answers each call at once, as the shell answers get_startup_state.
void on_call(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // Parsing without exceptions turns bad JSON into a discarded value; such a message, or one
    // without an id, gets no answer, and the page's promise for it never settles.
    auto message = Json::parse(string_of(result), nullptr, false);
    if (message.is_discarded() || !message.contains("id"))
        return;
    // The answer echoes the call's id so the page can find the pending resolver, whatever command
    // was asked.
    const Json answer = {{"id", message["id"]}, {"ok", true}, {"value", {{"status", "ready"}}}};
    // The answer is dumped to JSON text and that text dumped again as a JSON string, which is also
    // a valid JavaScript string literal: {"id":1} becomes "{\"id\":1}", and __bareAnswer parses it
    // back.
    const std::string script = "window.__bareAnswer(" + Json(answer.dump()).dump() + ");";
    // With no callback, the evaluation's result and any error are ignored.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    std::printf("%s%s\n", bare_ipc_result_prefix.data(), string_of(result).c_str());
    std::fflush(stdout);
    // Leaving the main loop right after printing makes IPC mode end once its single result line is
    // out.
    gtk_main_quit();
}

int usage() {
    std::fprintf(stderr, "usage: bare_webview page WEB_DIR | bare_webview ipc\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool ipc = mode == "ipc";
    // ipc takes no further argument and page exactly one; any other command line prints usage and
    // exits with 2.
    if (!(ipc && argc == 2) && !(mode == "page" && argc == 3))
        return usage();
    // IPC mode serves one generated page at "/index.html", the path page_url asks for, while page
    // mode reads the whole directory before any window exists.
    Files files = ipc ? Files{{"/index.html", {ipc_page(), "text/html"}}} : read_web_dir(argv[2]);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_webview: no display\n");
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new();
    // The map is passed as user data with no destroy function; it lives on main's stack, which
    // outlasts gtk_main and so every request.
    webkit_web_context_register_uri_scheme(context, scheme, serve, &files, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    if (ipc) {
        // Registered in the main world, the one the page's own scripts run in.
        webkit_user_content_manager_register_script_message_handler(content, call_handler);
        webkit_user_content_manager_register_script_message_handler(content, result_handler);
        // The detailed signal name routes each handler's messages to its own callback; on_call
        // gets the view so it can evaluate its answer back in the page.
        g_signal_connect(content, fmt::format("script-message-received::{}", call_handler).c_str(),
                         G_CALLBACK(on_call), view);
        g_signal_connect(content, fmt::format("script-message-received::{}", result_handler).c_str(),
                         G_CALLBACK(on_result), nullptr);
    } else {
        // Page mode only reports load events; it registers no message handlers.
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing the window also ends gtk_main, so page mode runs until its window is destroyed.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, page_url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
