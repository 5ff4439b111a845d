/*
 * Builds a framework context by copying the generated product constants into owned strings and
 * wiring two callbacks: one serves requests from the given asset table, and one checks commands
 * against the generated permission authority. A new context is built on each call. An unparsable
 * version or plugin JSON ends the call with a failure.
 */
#include "src/context/generated_context.hpp"

#include <fmt/format.h>

#include "framework/assets/local_protocol.hpp"
#include "src/context/permission_table.hpp"
#include "src/context/product_settings.hpp"

namespace zelv {

fw::Result<fw::Context> generated_context(const fw::AssetTable& assets) {
    namespace settings = generated;
    fw::Context context;
    context.identifier = std::string(settings::identifier);
    context.package.product_name = std::string(settings::product_name);
    context.package.version = FW_TRY(fw::parse_semver(settings::version));
    context.package.authors = std::string(settings::package_authors);
    context.package.description = std::string(settings::package_description);
    context.package.package_name = std::string(settings::package_name);
    context.dev_url = std::string(settings::dev_url);
    context.local_scheme = std::string(settings::local_scheme);
    // With its third argument false, parse returns a discarded value instead of throwing, and the
    // next check turns that into a failure.
    context.plugins = nlohmann::json::parse(settings::plugin_settings_json, nullptr, false);
    if (context.plugins.is_discarded())
        return fw::fail("the generated plugin settings are not JSON");
    for (const auto& window : settings::windows) {
        fw::WindowConfig config;
        config.label = std::string(window.label);
        config.url = std::string(window.url);
        config.title = std::string(window.title);
        config.width = window.width;
        config.height = window.height;
        config.maximized = window.maximized;
        context.windows.push_back(std::move(config));
    }
    context.window_icon = fw::WindowIcon{settings::window_icon_rgba, settings::window_icon_size,
                                         settings::window_icon_size};
    // The table is a view of constant data: the copy holds no asset bytes.
    context.serve_asset = [assets](std::string_view path) { return fw::serve_local_request(assets, path); };
    // The authority is fetched on each check instead of being captured, so the callback holds no
    // state.
    context.permission_check = [](std::string_view command, std::string_view window_label, fw::Origin origin) {
        return generated_permission_authority().check(command, window_label, origin);
    };
    return context;
}

}  // namespace zelv
