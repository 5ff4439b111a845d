// A small program over the GTK backend alone, for the end-to-end tests: it serves the
// harness pages, records every bridge message in a file and answers it. The file also
// gets a line for every new document of the local origin, for every finished page
// load and one when the event loop has ended.
//
// Commands: "fail" is refused; "window_state" answers the window's state;
// "toggle_devtools" toggles the web inspector and answers whether that succeeded;
// "plugin:event|listen" answers an event id and then, from a worker thread, calls the
// handler once with {"event","id","payload"}; "ticks" {"handler","count"} answers and
// then, from a worker thread, calls the handler with 0 … count-1, each from a main-loop
// task of its own; "later" {"ms","value"} answers with the value after that many
// milliseconds, from a worker thread; anything else is echoed with its origin.

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/window/backend.hpp"
#include "framework/window/bridge_scripts.hpp"
#include "tests/window/harness_pages.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::window_test;

// The label of the one window main creates; each answer and callback is sent back to the label the
// backend passed in with the message.
constexpr std::string_view main_label = "main";
// Handed to fw::page_bridge when the backend is initialised, together with the serve callback that
// answers this harness's pages.
constexpr std::string_view local_scheme = "harness";
// Compared against a message's "cmd" in on_message; listen_payload is the fixed "payload" of the
// event it sends back, and refusal is the value that goes with ok false for the fail command.
constexpr std::string_view listen_command = "plugin:event|listen";
constexpr std::string_view listen_payload = "from a worker thread";
constexpr std::string_view fail_command = "fail";
constexpr std::string_view state_command = "window_state";
constexpr std::string_view devtools_command = "toggle_devtools";
constexpr std::string_view ticks_command = "ticks";
constexpr std::string_view later_command = "later";
constexpr std::string_view refusal = "refused";

// Command-line settings, each keeping its default when its flag is absent; an empty record_file
// leaves the record stream unopened, so record() then writes nothing.
struct Options {
    bool automation = false;
    bool maximized = false;
    bool devtools = false;
    std::string record_file;
    std::string title = "GTK harness";
    std::string url = "index.html";
};

// Unknown arguments are skipped, and a valued flag takes the next argument only if there is one:
// "--title" as the last argument keeps "GTK harness", while "--record --title" takes "--title" as
// the record file's name.
Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--maximized") {
            options.maximized = true;
        } else if (arg == "--devtools") {
            options.devtools = true;
        } else if (arg == "--record" && has_value) {
            options.record_file = argv[++i];
        } else if (arg == "--title" && has_value) {
            options.title = argv[++i];
        } else if (arg == "--url" && has_value) {
            options.url = argv[++i];
        }
    }
    return options;
}

// Only the five listed paths, each with its leading slash, are served; any other path,
// "index.html" without the slash included, gives nullopt. The body's bytes are copied into the
// asset, e.g. "/lib.js" gives lib_js with "text/javascript".
std::optional<fw::ServedAsset> serve(std::string_view path) {
    static const std::map<std::string_view, std::pair<std::string_view, std::string_view>> pages = {
        {"/index.html", {"text/html", index_html}},
        {"/module.js", {"text/javascript", module_js}},
        {"/lib.js", {"text/javascript", lib_js}},
        {"/dynamic.js", {"text/javascript", dynamic_js}},
        {"/frame.html", {"text/html", frame_probe_html}},
    };
    const auto page = pages.find(path);
    if (page == pages.end()) {
        return std::nullopt;
    }
    const auto [media_type, body] = page->second;
    return fw::ServedAsset{std::vector<std::uint8_t>(body.begin(), body.end()), std::string(media_type)};
}

// inner_size becomes a two-element array [width, height]; every other field keeps its own name as
// the key.
Json state_json(const fw::WindowState& state) {
    return {{"title", state.title},         {"url", state.url},
            {"maximized", state.maximized}, {"minimized", state.minimized},
            {"visible", state.visible},     {"focused", state.focused},
            {"decorated", state.decorated}, {"resizable", state.resizable},
            {"fullscreen", state.fullscreen},       {"developer_extras", state.developer_extras},
            {"inner_size", {state.inner_size.width, state.inner_size.height}},
            {"scale_factor", state.scale_factor}};
}

// Handles the bridge messages that main forwards from the backend's ipc_message event. Answers for
// simple commands go out at once; the delayed answers and handler calls run on worker threads,
// which only sleep and then post a task back to the backend, so deliver_to_page is always called
// from a main-loop task.
class Harness {
public:
    // Opened for appending, so lines already in the record file are kept and each run adds its
    // own.
    Harness(fw::WindowBackend& backend, std::string record_file)
        : m_backend(backend), m_record(record_file, std::ios::app) {}

    // Every worker's task captures this and uses m_backend, so all of them are joined before the
    // members are destroyed.
    ~Harness() {
        for (auto& worker : m_workers) {
            worker.join();
        }
    }

    // The raw text is recorded before it is parsed, so malformed messages and messages without
    // "id" or "cmd" still appear in the record, but they get no answer. Parsing without exceptions
    // turns bad JSON into a discarded value instead of a throw, and a missing "args" becomes an
    // empty object.
    void on_message(const std::string& label, const std::string& origin, const std::string& text) {
        record({{"kind", "message"}, {"origin", origin}, {"message", text}});
        const Json message = Json::parse(text, nullptr, false);
        if (message.is_discarded() || !message.contains("id") || !message.contains("cmd")) {
            return;
        }
        const Json& cmd = message["cmd"];
        const Json args = message.value("args", Json::object());
        if (cmd == fail_command) {
            answer(label, message["id"], false, refusal);
        } else if (cmd == devtools_command) {
            // ok is true even when the toggle fails; the value is the boolean telling whether it
            // succeeded.
            answer(label, message["id"], true, m_backend.toggle_devtools(label).has_value());
        } else if (cmd == state_command) {
            answer(label, message["id"], true, state_json(*m_backend.state(label)));
        } else if (cmd == listen_command && args.contains("handler")) {
            const int event_id = ++m_last_event_id;
            answer(label, message["id"], true, event_id);
            call_from_worker(label, args["handler"], {Json{{"event", args.value("event", "")}, {"id", event_id},
                                                           {"payload", listen_payload}}});
        } else if (cmd == ticks_command && args.contains("handler")) {
            // A missing count is 0; 0 or a negative count answers with that number and starts a
            // worker that calls nothing.
            const int count = args.value("count", 0);
            answer(label, message["id"], true, count);
            std::vector<Json> ticks;
            for (int tick = 0; tick < count; ++tick) {
                ticks.emplace_back(tick);
            }
            call_from_worker(label, args["handler"], std::move(ticks));
        } else if (cmd == later_command) {
            answer_from_worker(label, message["id"], std::chrono::milliseconds(args.value("ms", 0)),
                               args.value("value", Json()));
        } else {
            // The fallback echoes cmd, args and the origin the backend reported, e.g.
            // {"cmd":"x","args":{},"origin":...}.
            answer(label, message["id"], true, {{"cmd", cmd}, {"args", args}, {"origin", origin}});
        }
    }

    // std::endl flushes after each line, so a test reading the file sees every entry while the
    // harness still runs.
    void record(const Json& entry) {
        if (m_record) {
            m_record << entry.dump() << std::endl;
        }
    }

private:
    // The page receives the answer as a JSON text of the form {"id":…,"ok":…,"value":…}, carrying
    // the id exactly as the message gave it.
    void answer(const std::string& label, const Json& id, bool ok, const Json& value) {
        m_backend.deliver_to_page(label, Json{{"id", id}, {"ok", ok}, {"value", value}}.dump());
    }

    // label, id and value are copied into the task because the message they come from is gone once
    // on_message returns. The sleep runs on the worker; only the answer itself is posted to the
    // main loop.
    void answer_from_worker(const std::string& label, const Json& id, std::chrono::milliseconds delay, Json value) {
        m_workers.emplace_back([this, label, id, delay, value = std::move(value)] {
            std::this_thread::sleep_for(delay);
            m_backend.post([this, label, id, value] { answer(label, id, true, value); });
        });
    }

    // Each value is posted as a task of its own, carrying {"callback":handler,"value":value}; the
    // one-millisecond pause between them applies only when there is more than one value.
    void call_from_worker(const std::string& label, const Json& handler, std::vector<Json> values) {
        m_workers.emplace_back([this, label, handler, values = std::move(values)] {
            for (const Json& value : values) {
                // Spread out, so that the page's calls meet them in every state of the queue.
                if (values.size() > 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                m_backend.post([this, label, handler, value] {
                    m_backend.deliver_to_page(label, Json{{"callback", handler}, {"value", value}}.dump());
                });
            }
        });
    }

    fw::WindowBackend& m_backend;
    std::ofstream m_record;
    std::vector<std::thread> m_workers;
    // Last id handed out by the listen command; incremented before use, so it starts at 1.
    int m_last_event_id = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The harness never outlives the driver or test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const Options options = parse_options(argc, argv);
    // Whether automation is allowed is taken from --automation and passed to the backend when it
    // is created.
    auto backend = fw::make_gtk_backend(options.automation ? fw::AllowAutomation::Yes : fw::AllowAutomation::No);
    Harness harness(*backend, options.record_file);

    fw::WindowEvents events;
    events.ipc_message = [&](const std::string& label, const std::string& origin, const std::string& text) {
        harness.on_message(label, origin, text);
    };
    // Every close request is allowed, so closing the window ends with all_windows_closed.
    events.close_requested = [](const std::string&) { return true; };
    // quit(0) makes run() return 0, which then goes into the exit record and becomes the process's
    // exit code.
    events.all_windows_closed = [&] { backend->quit(0); };
    events.page_loaded = [&](const std::string& label) { harness.record({{"kind", "page_loaded"}, {"label", label}}); };
    events.document_started = [&](const std::string& label) {
        harness.record({{"kind", "document_started"}, {"label", label}});
    };
    events.serve = serve;
    // A failed init is reported on stderr and ends the program with 1 before any window is
    // created; events is moved into the backend here.
    if (auto status = backend->init(std::move(events), fw::page_bridge(local_scheme)); !status) {
        std::fprintf(stderr, "gtk_harness: %s\n", status.error().c_str());
        return 1;
    }
    fw::WindowConfig config;
    config.label = main_label;
    config.url = options.url;
    config.title = options.title;
    config.maximized = options.maximized;
    config.devtools = options.devtools;
    // A failed window creation is reported the same way and also exits with 1.
    if (auto status = backend->create_window(config, std::nullopt); !status) {
        std::fprintf(stderr, "gtk_harness: %s\n", status.error().c_str());
        return 1;
    }
    const int code = backend->run();
    // The exit line is written only after the event loop has returned.
    harness.record({{"kind", "exit"}, {"code", code}});
    return code;
}
