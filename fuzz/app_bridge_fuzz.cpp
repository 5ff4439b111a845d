// Whatever a page posts, the application core on the headless backend answers it
// exactly once whenever an id can be read from it (every command here answers at once),
// a missing or wrong name included, and never when none can. No command body breaks
// off or goes without its answer, and the event loop, and so the process, goes on.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "framework/window/page_url.hpp"

namespace {

using Json = nlohmann::json;

constexpr std::string_view local_scheme = "fuzz";

fw::Context fuzz_context() {
    fw::Context context;
    context.identifier = "com.example.fuzz";
    context.local_scheme = std::string(local_scheme);
    fw::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    context.windows.push_back(std::move(window));
    context.permission_check = [](std::string_view, std::string_view, fw::Origin) { return fw::ok(); };
    return context;
}

// A command of the application's own that reads an argument by name.
bool echo(const fw::AppHandle&, fw::Invoke& invoke) {
    if (invoke.command != "echo")
        return false;
    invoke.resolve(invoke.args.value("value", Json()));
    return true;
}

class RunningApp {
public:
    RunningApp() : m_origin(fw::local_origin(local_scheme)) {
        auto backend = std::make_unique<fw::HeadlessBackend>();
        m_backend = backend.get();
        fw::Builder builder;
        builder.window_backend(std::move(backend)).invoke_handler(echo);
        auto built = std::move(builder).build(fuzz_context());
        if (!built)
            std::abort();
        m_app.emplace(std::move(built).value());
        std::promise<void> ready;
        auto started = ready.get_future();
        m_loop = std::thread([this, &ready] {
            m_app->run([&ready, once = true](const fw::AppHandle&, const fw::RunEvent&) mutable {
                if (std::exchange(once, false))
                    ready.set_value();
            });
            std::abort();  // Nothing here ends the loop: its end is a fault.
        });
        started.wait();
    }

    // Routes the message, then takes what the page received meanwhile. The loop runs its
    // tasks in order, so once the marker posted after the message has run, the message
    // and the answers it got at once are through.
    std::vector<std::string> route(std::string message) {
        m_backend->send_from_page("main", m_origin, std::move(message));
        m_backend->start_document("main");  // Forgets the listeners this message may have added.
        std::promise<void> marker;
        auto through = marker.get_future();
        m_backend->post([&marker] { marker.set_value(); });
        through.wait();
        return m_backend->take_delivered("main");
    }

private:
    fw::HeadlessBackend* m_backend = nullptr;
    std::string m_origin;
    std::optional<fw::App> m_app;
    std::thread m_loop;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lives as long as the process: its loop never ends.
    static auto* app = new RunningApp();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Judged here, not by the bridge's reader: a JSON object's numeric "id" can be read.
    const auto posted = Json::parse(text, nullptr, false);
    const bool has_id = posted.is_object() && posted.contains("id") && posted["id"].is_number();
    const std::string command = has_id && posted.contains("cmd") && posted["cmd"].is_string() ? posted["cmd"] : "";
    // The refusal that the core gives a body that threw or returned without an answer.
    const std::string broke_off = fmt::format(fw::command_failed_text, command, "");
    int answers = 0;
    for (const auto& delivered : app->route(text)) {
        const auto message = Json::parse(delivered, nullptr, false);
        if (!message.is_object() || !message.contains("id"))
            continue;  // An event for a listener of the page.
        const auto ok = message.value("ok", Json());
        const auto value = message.value("value", Json());
        if (!has_id || message["id"] != posted["id"] || !ok.is_boolean())
            std::abort();
        if (ok == false && value.is_string() && value.get_ref<const std::string&>().starts_with(broke_off))
            std::abort();
        ++answers;
    }
    if (answers != (has_id ? 1 : 0))
        std::abort();
    return 0;
}
