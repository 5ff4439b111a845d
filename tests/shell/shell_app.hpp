#pragma once
// The shell's setup step and dispatcher in a real application on the headless
// backend (tests/peers/headless_app.hpp); the test plays the page of the window `main`.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "src/shell/dispatcher.hpp"
#include "src/shell/setup.hpp"
#include "tests/peers/headless_app.hpp"
#include "tests/peers/scoped_env.hpp"

namespace zelv::shell_test {

inline constexpr std::string_view test_identifier = "com.zorvanta.desktop.test";

inline fw::Context test_context() {
    return peers::headless_test_context(std::string(test_identifier), "Zorvanta Online");
}

using peers::ScopedEnv;
using Answer = peers::PageAnswer;

// An application built but not run: enough for the operations that only need the
// handle's context.
inline fw::App built_app() {
    fw::Builder builder;
    builder.window_backend(std::make_unique<fw::HeadlessBackend>());
    auto app = std::move(builder).build(test_context());
    EXPECT_TRUE(app) << app.error();
    return std::move(app).value();
}

// The shell's setup step with these deep links, and its dispatcher, after these
// plugins, for a peers::HeadlessApp with `test_context()`.
inline fw::Builder shell_builder(DeepLinkService deep_links = {}, std::vector<std::unique_ptr<fw::Plugin>> plugins = {}) {
    fw::Builder builder;
    for (auto& plugin : plugins)
        builder.plugin(std::move(plugin));
    builder.setup([deep_links = std::move(deep_links)](const fw::AppHandle& app) { return setup_app(app, deep_links); })
        .invoke_handler(invoke_dispatcher);
    return builder;
}

// The shell on a peers::HeadlessApp for tests that send calls without waiting for
// each answer. Its own ids serve both `send` and `call`, so the two never collide.
class ShellApp : public peers::HeadlessApp {
public:
    explicit ShellApp(DeepLinkService deep_links = {}, fw::Context context = test_context(),
                      std::vector<std::unique_ptr<fw::Plugin>> plugins = {})
        : HeadlessApp(shell_builder(std::move(deep_links), std::move(plugins)), std::move(context)) {}

    Answer call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        return wait_for_answer(send(command, std::move(args)));
    }

    // Sends a call without waiting for its answer; its id.
    int send(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        const int id = ++m_next_call_id;
        HeadlessApp::send({{"id", id}, {"cmd", command}, {"args", std::move(args)}});
        return id;
    }

    // The ids of the calls answered so far, in the order of their answers.
    std::vector<int> answered_ids() const {
        std::vector<int> ids;
        for (const auto& text : backend().delivered("main")) {
            auto message = nlohmann::json::parse(text);
            if (message.contains("id"))
                ids.push_back(message["id"].get<int>());
        }
        return ids;
    }

    Answer wait_for_answer(int id) const {
        for (std::size_t count = 1;; ++count) {
            auto messages = backend().wait_for_delivered("main", count);
            if (messages.size() < count) {
                ADD_FAILURE() << "no answer to call " << id;
                return {};
            }
            auto parsed = nlohmann::json::parse(messages[count - 1]);
            if (parsed.contains("id") && parsed["id"] == id)
                return {parsed["ok"].get<bool>(), parsed["value"], messages[count - 1]};
        }
    }

private:
    // Far from the ids HeadlessApp gives its own calls (listen_from_page).
    int m_next_call_id = 1'000'000;
};

}  // namespace zelv::shell_test
