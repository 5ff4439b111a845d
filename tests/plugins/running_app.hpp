/*
 * RunningApp builds an app from the given plugins and context and keeps a plain pointer to the
 * headless backend, so call() can inject page messages. Its constructor starts the run loop on its
 * own thread and blocks until the Ready event, for at most ten seconds. The destructor asks the
 * app to exit and joins that thread. plugin_test_context gives the fixed identifier
 * "com.example.plugins" and a single window labelled "main", the window call() speaks for.
 */
#pragma once
// An application with the plugins under test, on the headless backend, running on a
// thread of its own that plays the main thread; and a scoped environment variable.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "tests/peers/scoped_env.hpp"

namespace fw::testing {

// plugin_settings becomes the context's per-plugin configuration and defaults to an empty object.
inline Context plugin_test_context(nlohmann::json plugin_settings = nlohmann::json::object()) {
    Context context;
    context.identifier = "com.example.plugins";
    context.package.product_name = "Plugin Test";
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    context.windows.push_back(window);
    context.plugins = std::move(plugin_settings);
    return context;
}

class RunningApp {
public:
    RunningApp(std::vector<std::unique_ptr<Plugin>> plugins, Context context = plugin_test_context()) {
        Builder builder;
        auto backend = std::make_unique<HeadlessBackend>();
        // The pointer is taken before the unique_ptr is moved into the builder.
        m_backend = backend.get();
        builder.window_backend(std::move(backend));
        for (auto& plugin : plugins)
            builder.plugin(std::move(plugin));
        auto built = std::move(builder).build(std::move(context));
        // When the build fails, no thread is started, so the destructor's joinable check skips
        // exit and join.
        if (!built) {
            ADD_FAILURE() << built.error();
            return;
        }
        m_app.emplace(std::move(built).value());
        m_thread = std::thread([this] {
            m_app->run([this](const AppHandle&, const RunEvent& event) {
                if (std::holds_alternative<run_event::Ready>(event)) {
                    std::lock_guard lock(m_mutex);
                    m_ready = true;
                    m_changed.notify_all();
                }
            });
        });
        std::unique_lock lock(m_mutex);
        // The predicate covers a Ready that fired before the wait began and spurious wakeups.
        // After ten seconds the constructor goes on without failing.
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_ready; });
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;
    // exit(0) ends the run loop on the app thread; joining it before the members are destroyed
    // keeps that thread from using them afterwards.
    ~RunningApp() {
        if (m_thread.joinable()) {
            m_app->handle().exit(0);
            m_thread.join();
        }
    }

    AppHandle handle() const { return m_app->handle(); }

    // Sends a call as the page of window `main` would and gives its answer,
    // {"ok":…,"value":…}, or null when none came.
    nlohmann::json call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        // Call ids start at 1 and rise by one per call. m_calls is also passed as the number of
        // deliveries to wait for.
        auto id = ++m_calls;
        nlohmann::json message = {{"id", id}, {"cmd", command}, {"args", std::move(args)}};
        m_backend->send_from_page("main", m_backend->local_origin(), message.dump());
        for (const auto& text : m_backend->wait_for_delivered("main", m_calls)) {
            // Parsing without exceptions turns non-JSON deliveries into discarded values that fail
            // the object check. Only the answer carrying this call's id is taken.
            auto answer = nlohmann::json::parse(text, nullptr, false);
            if (answer.is_object() && answer.value("id", 0) == id)
                return {{"ok", answer["ok"]}, {"value", answer["value"]}};
        }
        return nullptr;
    }

private:
    HeadlessBackend* m_backend = nullptr;
    std::optional<App> m_app;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    int m_calls = 0;
};

// Both build the {"ok","value"} shape that call() returns, so expectations compare with a plain
// EXPECT_EQ.
inline nlohmann::json refused(std::string_view text) { return {{"ok", false}, {"value", text}}; }
inline nlohmann::json answered(nlohmann::json value) { return {{"ok", true}, {"value", std::move(value)}}; }

using zelv::peers::ScopedEnv;

}  // namespace fw::testing
