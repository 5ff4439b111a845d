#pragma once
// The shell's setup step and dispatcher in a real application on the headless
// backend: the event loop runs on a thread of its own, and the test plays the page
// of the window `main`.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "src/dispatcher.hpp"
#include "src/setup.hpp"
#include "tests/peers/scoped_env.hpp"

namespace zelv::shell_test {

inline constexpr const char* test_identifier = "com.zorvanta.desktop.test";

inline fw::Context test_context() {
    fw::Context context;
    context.identifier = test_identifier;
    context.package.product_name = "Zorvanta Online";
    fw::WindowConfig main_window;
    main_window.label = "main";
    main_window.url = "index.html";
    main_window.title = "Zorvanta Online";
    context.windows.push_back(main_window);
    return context;
}

using peers::ScopedEnv;

// An application built but not run: enough for the operations that only need the
// handle's context.
inline fw::App built_app() {
    fw::Builder builder;
    builder.window_backend(std::make_unique<fw::HeadlessBackend>());
    auto app = std::move(builder).build(test_context());
    EXPECT_TRUE(app) << app.error();
    return std::move(app).value();
}

struct Answer {
    bool ok = false;
    nlohmann::json value;
    std::string raw;  // The whole message as the page received it, member order kept.
};

class ShellApp {
public:
    explicit ShellApp(DeepLinkService deep_links = {}) {
        auto backend = std::make_unique<fw::HeadlessBackend>();
        m_backend = backend.get();
        fw::Builder builder;
        builder.window_backend(std::move(backend))
            .setup([deep_links = std::move(deep_links)](const fw::AppHandle& app) { return setup_app(app, deep_links); })
            .invoke_handler(invoke_dispatcher);
        auto app = std::move(builder).build(test_context());
        EXPECT_TRUE(app) << app.error();
        m_app.emplace(std::move(app).value());
    }

    ~ShellApp() {
        if (m_loop.joinable()) {
            handle().exit(0);
            m_loop.join();
        }
    }

    fw::AppHandle handle() const { return m_app->handle(); }
    fw::HeadlessBackend& backend() const { return *m_backend; }

    // Starts the event loop and waits for its ready event: the window `main` exists
    // and the setup step has returned.
    void start() {
        m_loop = std::thread([this] {
            m_exit_code = m_app->run([this](const fw::AppHandle&, const fw::RunEvent& event) {
                std::lock_guard lock(m_mutex);
                m_run_events.push_back(event.index());
                m_changed.notify_all();
            });
        });
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_run_events.empty(); }))
            ADD_FAILURE() << "the event loop did not become ready";
    }

    // Waits for the loop to end; its exit code.
    std::optional<int> join() {
        m_loop.join();
        return m_exit_code;
    }

    std::vector<std::size_t> run_events() const {
        std::lock_guard lock(m_mutex);
        return m_run_events;
    }

    Answer call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        const int id = ++m_next_id;
        nlohmann::json message = {{"id", id}, {"cmd", command}, {"args", std::move(args)}};
        m_backend->send_from_page("main", m_backend->local_origin(), message.dump());
        return wait_for_answer(id);
    }

    Answer wait_for_answer(int id) const {
        for (std::size_t count = 1;; ++count) {
            auto messages = m_backend->wait_for_delivered("main", count);
            if (messages.size() < count) {
                ADD_FAILURE() << "no answer to call " << id;
                return {};
            }
            auto parsed = nlohmann::json::parse(messages[count - 1]);
            if (parsed.contains("id") && parsed["id"] == id)
                return {parsed["ok"].get<bool>(), parsed["value"], messages[count - 1]};
        }
    }

    // The page listens to an event; its deliveries show in `page_events`.
    void listen_from_page(std::string_view event) {
        auto answer = call("plugin:event|listen", {{"event", event}, {"handler", 1}});
        ASSERT_TRUE(answer.ok) << answer.raw;
    }

    // The payloads that the page received for the event, in order.
    std::vector<nlohmann::json> page_events(std::string_view event) const {
        std::vector<nlohmann::json> payloads;
        for (const auto& text : m_backend->delivered("main")) {
            auto message = nlohmann::json::parse(text);
            if (message.contains("callback") && message["value"]["event"] == event)
                payloads.push_back(message["value"]["payload"]);
        }
        return payloads;
    }

private:
    fw::HeadlessBackend* m_backend = nullptr;
    std::optional<fw::App> m_app;
    std::thread m_loop;
    std::optional<int> m_exit_code;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_run_events;
    int m_next_id = 0;
};

}  // namespace zelv::shell_test
