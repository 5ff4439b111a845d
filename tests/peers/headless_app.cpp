/*
 * Wraps an application built on the headless window backend. The constructor keeps a raw pointer
 * to the backend it hands to the builder, and start runs the app's event loop on m_loop and blocks
 * until a first run event is recorded. The test then acts as the page through that backend with
 * send, delivered, call and page_events. Run events are recorded under m_mutex and signalled on
 * m_changed, which is the state the loop thread and the test share directly.
 */
#include "tests/peers/headless_app.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "framework/window/page_url.hpp"

namespace zelv::peers {

fw::Context headless_test_context(std::string identifier, std::string product_name, nlohmann::json plugin_settings) {
    fw::Context context;
    context.identifier = std::move(identifier);
    // product_name is copied here because it is moved into the window title below.
    context.package.product_name = product_name;
    fw::WindowConfig main_window;
    main_window.label = "main";
    main_window.url = "index.html";
    main_window.title = std::move(product_name);
    context.windows.push_back(std::move(main_window));
    context.plugins = std::move(plugin_settings);
    return context;
}

HeadlessApp::HeadlessApp(fw::Builder builder, fw::Context context)
    : m_local_origin(fw::local_origin(context.local_scheme)) {
    auto backend = std::make_unique<fw::HeadlessBackend>();
    // The pointer is taken before the unique_ptr is moved into the builder, which leaves the
    // unique_ptr null.
    m_backend = backend.get();
    builder.window_backend(std::move(backend));
    auto built = std::move(builder).build(std::move(context));
    if (!built) {
        // On failure m_app stays empty, so start returns without running anything.
        ADD_FAILURE() << built.error();
        return;
    }
    m_app.emplace(std::move(built).value());
}

HeadlessApp::~HeadlessApp() {
    if (m_loop.joinable()) {
        // Exiting from the test thread ends run on the loop thread, so the join that follows
        // returns.
        handle().exit(0);
        m_loop.join();
    }
}

fw::AppHandle HeadlessApp::handle() const { return m_app->handle(); }

void HeadlessApp::start() {
    if (!m_app)
        return;
    m_loop = std::thread([this] {
        // m_exit_code is written only on the loop thread, and join reads it after joining, which
        // orders the write before the read.
        m_exit_code = m_app->run([this](const fw::AppHandle&, const fw::RunEvent& event) {
            std::lock_guard lock(m_mutex);
            m_run_events.push_back(event.index());
            m_changed.notify_all();
        });
    });
    std::unique_lock lock(m_mutex);
    // Any first event wakes the test. The 30 s bound turns a loop that never starts into a test
    // failure rather than a hang.
    if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_run_events.empty(); }))
        ADD_FAILURE() << "the event loop did not become ready";
}

std::optional<int> HeadlessApp::join() {
    m_loop.join();
    return m_exit_code;
}

std::vector<std::size_t> HeadlessApp::run_events() const {
    std::lock_guard lock(m_mutex);
    return m_run_events;
}

void HeadlessApp::send(const nlohmann::json& message, std::string origin, std::string label) {
    m_backend->send_from_page(std::move(label), std::move(origin), message.dump());
}

nlohmann::json HeadlessApp::delivered(std::size_t count, std::string_view label) const {
    auto messages = m_backend->wait_for_delivered(label, count);
    // count is 1-based, so count 2 reads messages[1]. Fewer messages than asked means none came in
    // time, which gives null JSON.
    return messages.size() < count ? nlohmann::json() : nlohmann::json::parse(messages[count - 1]);
}

PageAnswer HeadlessApp::call(std::string_view command, nlohmann::json args) {
    // Ids start at 1 and grow by one per call, which lets an answer be matched to its call.
    const int id = ++m_next_id;
    send({{"id", id}, {"cmd", command}, {"args", std::move(args)}});
    // Each pass waits for one more message on main and skips event deliveries and answers to other
    // ids, until a message carries this id.
    for (std::size_t count = 1;; ++count) {
        auto messages = m_backend->wait_for_delivered("main", count);
        if (messages.size() < count) {
            // Fewer messages than count means wait_for_delivered gave up waiting.
            ADD_FAILURE() << "no answer to call " << id << " (" << command << ")";
            return {};
        }
        auto message = nlohmann::json::parse(messages[count - 1]);
        if (message.contains("id") && message["id"] == id)
            return {message["ok"].get<bool>(), message["value"], messages[count - 1]};
    }
}

void HeadlessApp::listen_from_page(std::string_view event) {
    // Once listening, deliveries of this event arrive on main as messages with a callback key,
    // which page_events picks out.
    auto answer = call("plugin:event|listen", {{"event", event}, {"handler", 1}});
    EXPECT_TRUE(answer.ok) << answer.raw;
}

std::vector<nlohmann::json> HeadlessApp::page_events(std::string_view event) const {
    std::vector<nlohmann::json> payloads;
    for (const auto& text : m_backend->delivered("main")) {
        auto message = nlohmann::json::parse(text);
        // Only messages with a callback key are event deliveries; matching the event name leaves
        // out the payloads of other events.
        if (message.contains("callback") && message["value"]["event"] == event)
            payloads.push_back(message["value"]["payload"]);
    }
    return payloads;
}

}  // namespace zelv::peers
