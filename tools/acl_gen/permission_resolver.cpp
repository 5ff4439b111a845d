/*
 * Resolves capabilities' permission references into sorted granted and denied rows. Resolver
 * indexes the manifests by key, and each add call merges a reference's allow and deny commands
 * into a Commands accumulator, recursing through default sets while a set of keys in progress
 * catches cycles. resolve_command_table first expands every default set once as a check, then
 * resolves each capability in order and appends one row per command to each list.
 */
#include "tools/acl_gen/permission_resolver.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace acl_gen {

namespace {

// A reference with this identifier expands the manifest's default set, when it has one.
constexpr std::string_view default_set_identifier = "default";

// The full name under which the page calls a plugin's command.
std::string full_command_name(std::string_view manifest_key, std::string_view command) {
    // The "core:" prefix is dropped: ("core:window", "close") gives "plugin:window|close", while
    // ("fs", "read") gives "plugin:fs|read".
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:"))
        plugin.remove_prefix(5);
    return fmt::format("plugin:{}|{}", plugin, command);
}

// The commands that a list of references allows and denies, as full names.
struct Commands {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

class Resolver {
public:
    // Holds pointers into `manifests`, so that vector must outlive the resolver; a repeated key
    // fails the whole index.
    static fw::Result<Resolver> index(const std::vector<fw::PermissionManifest>& manifests) {
        Resolver resolver;
        for (const auto& manifest : manifests)
            if (!resolver.m_manifests.emplace(manifest.key, &manifest).second)
                return fw::fail(fmt::format("two manifests have the key \"{}\"", manifest.key));
        return resolver;
    }

    // `reference` is "KEY:IDENTIFIER"; a plugin key may itself contain ":", so the
    // identifier is what follows the last one.
    fw::Status add(std::string_view reference, Commands& commands) {
        // "core:window:allow-close" gives the key "core:window" and the identifier "allow-close";
        // a reference without ":" fails.
        const auto colon = reference.rfind(':');
        if (colon == std::string_view::npos)
            return fw::fail(fmt::format("the permission reference \"{}\" names no plugin", reference));
        return add(reference.substr(0, colon), reference.substr(colon + 1), commands);
    }

    fw::Status add(std::string_view key, std::string_view identifier, Commands& commands) {
        auto manifest_it = m_manifests.find(key);
        if (manifest_it == m_manifests.end())
            return fw::fail(fmt::format("the permission \"{}:{}\" names an unknown plugin", key, identifier));
        const fw::PermissionManifest& manifest = *manifest_it->second;
        // A manifest without a default set looks "default" up like any other identifier.
        if (identifier == default_set_identifier && manifest.default_set)
            return add_set(manifest, commands);
        auto entry = std::ranges::find(manifest.permissions, identifier, &fw::PermissionEntry::identifier);
        if (entry == manifest.permissions.end())
            return fw::fail(fmt::format("the permission \"{}:{}\" is unknown", key, identifier));
        for (const auto& command : entry->allow)
            commands.allowed.insert(full_command_name(key, command));
        for (const auto& command : entry->deny)
            commands.denied.insert(full_command_name(key, command));
        return fw::ok();
    }

private:
    // A set's own identifiers name permissions of its manifest; a reference with
    // ":" reaches into another.
    fw::Status add_set(const fw::PermissionManifest& manifest, Commands& commands) {
        // A key already marked means the set reached itself, directly or through another manifest,
        // e.g. A's set naming "B:default" whose set names "A:default".
        if (!m_expanding.insert(manifest.key).second)
            return fw::fail(fmt::format("the default set of \"{}\" includes itself", manifest.key));
        for (const auto& item : manifest.default_set->permissions) {
            // A bare item such as "allow-read" belongs to this manifest; one with ":" is split at
            // its last colon.
            auto added = item.find(':') == std::string::npos ? add(manifest.key, item, commands) : add(item, commands);
            // Each level appends its context, so a nested message ends with the outermost set.
            if (!added)
                return fw::fail(fmt::format("{}, in the default set of \"{}\"", added.error(), manifest.key));
        }
        // Unmarked on success so the same set can be expanded again later, by another capability
        // or another path.
        m_expanding.erase(manifest.key);
        return fw::ok();
    }

    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, const fw::PermissionManifest*, std::less<>> m_manifests;
    std::set<std::string, std::less<>> m_expanding;  // Default sets being expanded, to find cycles.
};

// Each row copies the capability's globs and origin rule.
std::vector<fw::GrantedCommand> entries(const std::set<std::string>& commands, const Capability& capability) {
    std::vector<fw::GrantedCommand> table;
    for (const auto& command : commands)
        table.push_back({command, capability.windows, capability.webviews, capability.origin});
    return table;
}

void append_ordered(std::vector<fw::GrantedCommand>& table, std::vector<fw::GrantedCommand> more) {
    table.insert(table.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // Stable, so rows for one command keep the capabilities' order.
    std::ranges::stable_sort(table, {}, &fw::GrantedCommand::command);
}

}  // namespace

fw::Result<CommandTable> resolve_command_table(const AclConfig& config) {
    Resolver resolver = FW_TRY(Resolver::index(config.manifests));
    // Every default set must resolve, also one that no capability uses today.
    for (const auto& manifest : config.manifests) {
        // Dropped; this pass only makes an unresolvable set fail the build.
        Commands discarded;
        if (manifest.default_set)
            FW_TRY(resolver.add(manifest.key, default_set_identifier, discarded));
    }
    CommandTable table;
    for (const auto& capability : config.capabilities) {
        // Fresh per capability, so duplicates merge only within it; two capabilities granting one
        // command give two rows.
        Commands commands;
        for (const auto& reference : capability.permissions)
            if (auto added = resolver.add(reference, commands); !added)
                return fw::fail(fmt::format("{}, in the capability \"{}\"", added.error(), capability.identifier));
        append_ordered(table.granted, entries(commands.allowed, capability));
        append_ordered(table.denied, entries(commands.denied, capability));
    }
    return table;
}

}  // namespace acl_gen
