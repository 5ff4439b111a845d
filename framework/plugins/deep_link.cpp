/*
 * Implements the deep-link plugin. Setup reads the configured schemes from the plugin settings,
 * picks the start URL from the command line, emits it, and stores both in managed DeepLinkState.
 * The invoke handler and the free functions look up that state on each call. When the plugin was
 * never set up, they fail or leave the command unhandled. Registering a scheme first checks it
 * against the configured list. It then builds a handler from the identifier, the product name and
 * the path of the running executable.
 */
#include "framework/plugins/deep_link.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/app/process_arguments.hpp"
#include "framework/base/ascii.hpp"
#include "framework/base/json_read.hpp"
#include "framework/base/url.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/plugins/url_scheme_registration.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "deep-link";
constexpr std::string_view new_url_event = "deep-link://new-url";
constexpr std::string_view not_installed_text = "the deep-link plugin is not installed";
constexpr std::string_view not_configured_text = "the URL scheme `{}` is not configured";
constexpr std::string_view unregister_unsupported_text =
    "the URL scheme registration cannot be removed from the application on this platform";

// Managed once by setup: schemes are lower-cased, and start_urls holds at most one URL.
struct DeepLinkState {
    std::vector<std::string> schemes;
    std::vector<Url> start_urls;
};

std::vector<std::string> hrefs(const std::vector<Url>& urls) {
    std::vector<std::string> texts;
    for (const auto& url : urls)
        texts.push_back(url.href());
    return texts;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ). The scheme ends up in a desktop
// entry and in mimeapps.list, so nothing else may pass.
bool is_scheme(std::string_view text) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !alpha(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// The scheme as configured (lower case), or why it cannot be registered.
Result<std::string> configured_scheme(const DeepLinkState& state, std::string_view scheme) {
    // Lower-cases the text before comparing, since the stored schemes are lower case. "MyApp"
    // matches a configured "myapp", while the error quotes the text as it was given.
    auto lowered = ascii_lower(std::string(scheme));
    if (std::find(state.schemes.begin(), state.schemes.end(), lowered) == state.schemes.end())
        return fail(fmt::format(not_configured_text, scheme));
    return lowered;
}

class DeepLinkPlugin final : public Plugin {
public:
    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        DeepLinkState state;
        // A malformed settings entry makes setup fail before any state is managed.
        state.schemes = FW_TRY(read_deep_link_schemes(app.context().plugins));
        state.start_urls = deep_link_start_urls(program_arguments(), state.schemes);
        // The emit result is discarded; the URLs stay readable through the managed state.
        if (!state.start_urls.empty())
            (void)app.emit(new_url_event, hrefs(state.start_urls));
        app.manage(std::move(state));
        return ok();
    }

    bool invoke(const AppHandle& app, std::string_view command, const Invoke& invoke) override {
        auto state = app.try_state<DeepLinkState>();
        // Without state, every command is left unhandled, just as an unknown command is.
        if (!state)
            return false;
        if (command == "get_current") {
            // An empty list resolves to null, not to an empty array.
            if (state->start_urls.empty())
                invoke.resolve(nullptr);
            else
                invoke.resolve(hrefs(state->start_urls));
            return true;
        }
        // Both commands check the `protocol` argument against the configured schemes.
        // is_registered then only asks, while register writes the handler.
        if (command == "is_registered" || command == "register") {
            auto scheme = read_text_arg(invoke, "protocol");
            if (!scheme) {
                reject_with_message(invoke, scheme.error());
                return true;
            }
            if (auto configured = configured_scheme(*state, *scheme); !configured)
                reject_with_message(invoke, configured.error());
            else if (command == "is_registered")
                invoke.resolve(url_scheme_handler_registered(app.context().identifier, *configured));
            else if (auto registered = register_url_scheme(app, *configured); !registered)
                reject_with_message(invoke, registered.error());
            else
                invoke.resolve(nullptr);
            return true;
        }
        // unregister is always refused with a fixed text.
        if (command == "unregister") {
            reject_with_message(invoke, unregister_unsupported_text);
            return true;
        }
        return false;
    }
};

}  // namespace

Result<std::vector<std::string>> read_deep_link_schemes(const nlohmann::json& plugin_settings) {
    constexpr std::string_view expected = "deep-link settings: `desktop.schemes` must be an array of URL schemes";
    std::vector<std::string> schemes;
    // Settings that are not an object, or that have no deep-link entry, give an empty list rather
    // than an error.
    auto entry = plugin_settings.is_object() ? plugin_settings.find(plugin_name) : plugin_settings.end();
    if (!plugin_settings.is_object() || entry == plugin_settings.end())
        return schemes;
    if (!entry->is_object() || !entry->contains("desktop") || !(*entry)["desktop"].is_object())
        return fail(std::string(expected));
    const auto& desktop = (*entry)["desktop"];
    auto list = desktop.find("schemes");
    if (list == desktop.end() || !list->is_array())
        return fail(std::string(expected));
    for (const auto& scheme : *list) {
        // Each entry must be a string that passes is_scheme before it is lower-cased. One bad
        // entry fails the whole list, and the error names that value.
        if (!scheme.is_string() || !is_scheme(scheme.get<std::string>()))
            return fail(fmt::format("{}, not {}", expected, json_read::describe(scheme)));
        schemes.push_back(ascii_lower(scheme.get<std::string>()));
    }
    return schemes;
}

std::vector<Url> deep_link_start_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
    if (args.size() != 2)
        return {};
    auto url = parse_url(args[1]);
    if (!url || std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end())
        return {};
    return {std::move(url).value()};
}

Result<std::vector<Url>> deep_link_current_urls(const AppHandle& app) {
    auto state = app.try_state<DeepLinkState>();
    if (!state)
        return fail(std::string(not_installed_text));
    return state->start_urls;
}

Status register_url_scheme(const AppHandle& app, std::string_view scheme) {
    auto state = app.try_state<DeepLinkState>();
    if (!state)
        return fail(std::string(not_installed_text));
    auto configured = FW_TRY(configured_scheme(*state, scheme));
    std::error_code error;
    // The executable's path is read at call time, and a failed read becomes the failure text.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(fmt::format("cannot find the running program: {}", error.message()));
    const auto& context = app.context();
    // The display name falls back to the identifier when the product name is empty. The handler
    // lists every configured scheme, not just the one being registered.
    UrlSchemeHandler handler{context.identifier,
                             context.package.product_name.empty() ? context.identifier : context.package.product_name,
                             program, state->schemes};
    return register_url_scheme_handler(handler, configured);
}

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace fw
