/*
 * Decides whether a page may run a command. The constructor sorts the granted and denied tables by
 * command name. check finds a command's entries in each table by binary search, then tests each
 * entry's origin rule and window label patterns.
 */
#include "framework/ipc/permission_authority.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework/ipc/glob_match.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";
constexpr std::string_view command_not_allowed_text = "Command {} not allowed by ACL";

// Stable, so entries with the same command keep their given order; the equal_range lookup relies
// on this sorting.
void sort_by_command(std::vector<GrantedCommand>& table) {
    std::ranges::stable_sort(table, {}, &GrantedCommand::command);
}

bool any_pattern_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const std::string& pattern) { return glob_match(pattern, label); });
}

bool applies(const GrantedCommand& entry, std::string_view window_label, Origin origin) {
    // A LocalOnly entry never applies to a remote page; an AnyOrigin entry applies to both.
    if (entry.origin == OriginRule::LocalOnly && origin != Origin::Local)
        return false;
    return any_pattern_matches(entry.window_patterns, window_label) ||
           any_pattern_matches(entry.webview_patterns, window_label);
}

bool any_entry_applies(const std::vector<GrantedCommand>& table, std::string_view command,
                       std::string_view window_label, Origin origin) {
    // Not std::ranges: its algorithms do not build with the fuzz build's clang over libstdc++ 12.
    struct ByCommand {
        // equal_range compares a name with entries in both argument orders, hence the two
        // overloads.
        bool operator()(const GrantedCommand& entry, std::string_view name) const { return entry.command < name; }
        bool operator()(std::string_view name, const GrantedCommand& entry) const { return name < entry.command; }
    };
    auto [first, last] = std::equal_range(table.begin(), table.end(), command, ByCommand{});
    return std::any_of(first, last, [&](const GrantedCommand& entry) { return applies(entry, window_label, origin); });
}

}  // namespace

std::string command_not_allowed_by_acl(std::string_view command) {
    return fmt::format(command_not_allowed_text, command);
}

PermissionAuthority::PermissionAuthority(std::vector<PermissionManifest> manifests,
                                         std::vector<GrantedCommand> granted, std::vector<GrantedCommand> denied)
    : m_manifests(std::move(manifests)), m_granted(std::move(granted)), m_denied(std::move(denied)) {
    sort_by_command(m_granted);
    sort_by_command(m_denied);
}

Status PermissionAuthority::check(std::string_view command, std::string_view window_label, Origin origin) const {
    if (!command.starts_with(plugin_prefix))
        return ok();
    // A denial wins. Example: plugin:shell|open granted to main* and denied to main-2 is refused
    // for label main-2 and allowed for main-1. A plugin command with no applying grant is refused.
    if (!any_entry_applies(m_denied, command, window_label, origin) &&
        any_entry_applies(m_granted, command, window_label, origin))
        return ok();
    return fail(command_not_allowed_by_acl(command));
}

}  // namespace fw
