/*
 * Reads the updater's part of the application's plugin settings JSON into UpdaterSettings,
 * stopping at the first setting that is missing or malformed. read_updater_settings reads the
 * endpoints, the pubkey, the install mode, the two optional Linux paths and the two Linux size
 * limits in that order. updater_settings applies it to the context's plugin settings. The Linux
 * readers share linux_member, which treats an absent or null `linux` object or member as not set.
 */
#include "framework/plugins/updater/updater_settings.hpp"

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/json_read.hpp"
#include "framework/base/url.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "updater";

Result<InstallMode> read_install_mode(const nlohmann::json& settings) {
    const nlohmann::json* mode = nullptr;
    // A missing `windows` object or `installMode` member gives the passive mode; only a `windows`
    // that is present but not an object fails.
    if (auto windows = settings.find("windows"); windows != settings.end()) {
        if (!windows->is_object())
            return fail("updater settings: `windows` must be an object");
        if (auto found = windows->find("installMode"); found != windows->end())
            mode = &*found;
    }
    if (mode == nullptr)
        return InstallMode::Passive;
    // A comparison with text fails for a mode that is not a string, so a number or an object falls
    // through to the failure naming its value.
    if (*mode == "basicUi")
        return InstallMode::BasicUi;
    if (*mode == "quiet")
        return InstallMode::Quiet;
    if (*mode == "passive")
        return InstallMode::Passive;
    return fail(fmt::format(R"(updater settings: `windows.installMode` is {}, expected one of "basicUi", "quiet", "passive")",
                            json_read::describe(*mode)));
}

Result<std::vector<std::string>> read_endpoints(const nlohmann::json& settings) {
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
        return fail("updater settings: `endpoints` must be a non-empty array of HTTPS addresses");
    std::vector<std::string> addresses;
    for (const auto& endpoint : *endpoints) {
        // The manifest decides what gets installed: it is fetched over HTTPS only.
        auto url = endpoint.is_string() ? parse_url(endpoint.get<std::string>()) : fail("not a text");
        // Only the scheme is checked; an address that parses with "https" is kept unchanged.
        if (!url || url->scheme() != "https")
            return fail(fmt::format("updater settings: the endpoint {} is not an HTTPS address",
                                    json_read::describe(endpoint)));
        addresses.push_back(endpoint.get<std::string>());
    }
    return addresses;
}

// The member `key` of the "linux" settings; none when either is absent or null.
Result<const nlohmann::json*> linux_member(const nlohmann::json& settings, std::string_view key) {
    auto linux_settings = settings.find("linux");
    if (linux_settings == settings.end() || linux_settings->is_null())
        return nullptr;
    if (!linux_settings->is_object())
        return fail("updater settings: `linux` must be an object");
    auto found = linux_settings->find(key);
    if (found == linux_settings->end() || found->is_null())
        return nullptr;
    return &*found;
}

Result<std::optional<std::filesystem::path>> read_linux_path(const nlohmann::json& settings, std::string_view key) {
    const nlohmann::json* found = FW_TRY(linux_member(settings, key));
    if (found == nullptr)
        return std::optional<std::filesystem::path>{};
    // An empty text is refused rather than read as some path.
    if (!found->is_string() || found->get<std::string>().empty())
        return fail(fmt::format("updater settings: `linux.{}` must be a non-empty text", key));
    return std::optional<std::filesystem::path>{found->get<std::string>()};
}

// A size limit that may only be lowered.
Result<std::uint64_t> read_linux_limit(const nlohmann::json& settings, std::string_view key, std::uint64_t most) {
    const nlohmann::json* found = FW_TRY(linux_member(settings, key));
    if (found == nullptr)
        return most;
    // JSON gives small numbers as signed ones: any whole number in range will do.
    if (!found->is_number_integer() || found->get<std::int64_t>() <= 0 || found->get<std::uint64_t>() > most)
        return fail(fmt::format("updater settings: `linux.{}` must be a number of bytes from 1 to {}", key, most));
    return found->get<std::uint64_t>();
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& plugin_settings) {
    // find is only called on an object, and a non-object plugin settings value fails with the same
    // message as a missing `updater` member.
    auto found = plugin_settings.is_object() ? plugin_settings.find(plugin_name) : plugin_settings.end();
    if (!plugin_settings.is_object() || found == plugin_settings.end() || !found->is_object())
        return fail("the updater has no settings: the plugin settings lack an `updater` object");
    const auto& settings = *found;
    UpdaterSettings read;
    read.endpoints = FW_TRY(read_endpoints(settings));
    auto pubkey = settings.find("pubkey");
    // Only checked to be a non-empty text here; its Base64 and key format are read later, when
    // build_updater builds the updater.
    if (pubkey == settings.end() || !pubkey->is_string() || pubkey->get<std::string>().empty())
        return fail("updater settings: `pubkey` must be a non-empty text");
    read.pubkey = pubkey->get<std::string>();
    read.install_mode = FW_TRY(read_install_mode(settings));
    read.ca_file = FW_TRY(read_linux_path(settings, "caFile"));
    read.install_tree = FW_TRY(read_linux_path(settings, "installTree"));
    read.max_manifest_bytes = FW_TRY(read_linux_limit(settings, "maxManifestBytes", default_max_manifest_bytes));
    read.max_package_bytes = FW_TRY(read_linux_limit(settings, "maxPackageBytes", default_max_package_bytes));
    return read;
}

// Reads the context's plugin settings at each call, so each call parses them anew.
Result<UpdaterSettings> updater_settings(const AppHandle& app) { return read_updater_settings(app.context().plugins); }

}  // namespace fw
