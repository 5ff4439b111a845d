#pragma once
// A real application on the headless window backend, whose event loop runs on a
// thread of its own that plays the main thread; the test plays the page of a window.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/window/headless/headless_backend.hpp"

namespace zelv::peers {

// A context with one window `main` and nothing else.
fw::Context headless_test_context(std::string identifier, std::string product_name,
                                  nlohmann::json plugin_settings = nlohmann::json::object());

// How the page saw a call answered.
struct PageAnswer {
    bool ok = false;
    nlohmann::json value;
    std::string raw;  // The whole message as the page received it, member order kept.

    friend bool operator==(const PageAnswer& a, const PageAnswer& b) { return a.ok == b.ok && a.value == b.value; }
    friend void PrintTo(const PageAnswer& answer, std::ostream* out) {
        *out << (answer.raw.empty() ? nlohmann::json{{"ok", answer.ok}, {"value", answer.value}}.dump() : answer.raw);
    }
};

inline PageAnswer answered(nlohmann::json value) { return {true, std::move(value), {}}; }
inline PageAnswer refused(std::string_view text) { return {false, text, {}}; }

class HeadlessApp {
public:
    // Builds the application on the headless backend; `start` runs it.
    HeadlessApp(fw::Builder builder, fw::Context context);
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;
    // Ends a loop that still runs with exit code 0.
    ~HeadlessApp();

    fw::AppHandle handle() const;
    fw::HeadlessBackend& backend() const { return *m_backend; }
    // The origin of the application's own pages, from the context's local scheme.
    const std::string& local_origin() const { return m_local_origin; }

    // Runs the event loop and waits for its first run event, Ready: the windows exist
    // and the setup step has returned.
    void start();
    // Waits for the loop to end; its exit code.
    std::optional<int> join();
    // The index of each run event so far, in order.
    std::vector<std::size_t> run_events() const;

    // A message as the page of `main` would post it, from the application's own origin.
    void send(const nlohmann::json& message) { send(message, m_local_origin); }
    // A message as the page of a window would post it from that origin.
    void send(const nlohmann::json& message, std::string origin, std::string label = "main");
    // The `count`-th message the page of a window received; null when none came in time.
    nlohmann::json delivered(std::size_t count, std::string_view label = "main") const;
    // Sends a call from the page of `main` and waits for its answer.
    PageAnswer call(std::string_view command, nlohmann::json args = nlohmann::json::object());
    // The page of `main` listens to an event; its deliveries show in `page_events`.
    void listen_from_page(std::string_view event);
    // The payloads that the page of `main` received for the event, in order.
    std::vector<nlohmann::json> page_events(std::string_view event) const;

private:
    fw::HeadlessBackend* m_backend = nullptr;
    std::string m_local_origin;
    std::optional<fw::App> m_app;
    std::thread m_loop;
    std::optional<int> m_exit_code;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_run_events;
    int m_next_id = 0;
};

}  // namespace zelv::peers
