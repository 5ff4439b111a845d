#pragma once
// The shell's setup step and dispatcher in a real application on the headless
// backend (tests/peers/headless_app.hpp); the test plays the page of the window `main`.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "src/dispatcher.hpp"
#include "src/setup.hpp"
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

// The shell's setup step with these deep links, and its dispatcher, for a
// peers::HeadlessApp with `test_context()`.
inline fw::Builder shell_builder(DeepLinkService deep_links = {}) {
    fw::Builder builder;
    builder.setup([deep_links = std::move(deep_links)](const fw::AppHandle& app) { return setup_app(app, deep_links); })
        .invoke_handler(invoke_dispatcher);
    return builder;
}

}  // namespace zelv::shell_test
