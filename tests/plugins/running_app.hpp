#pragma once
// The plugins under test in a real application on the headless backend
// (tests/peers/headless_app.hpp), running once constructed.

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "tests/peers/headless_app.hpp"
#include "tests/peers/scoped_env.hpp"

namespace fw::testing {

inline Context plugin_test_context(nlohmann::json plugin_settings = nlohmann::json::object()) {
    return zelv::peers::headless_test_context("com.example.plugins", "Plugin Test", std::move(plugin_settings));
}

inline Builder with_plugins(std::vector<std::unique_ptr<Plugin>> plugins) {
    Builder builder;
    for (auto& plugin : plugins)
        builder.plugin(std::move(plugin));
    return builder;
}

using zelv::peers::answered;
using zelv::peers::refused;
using zelv::peers::ScopedEnv;

}  // namespace fw::testing
