#pragma once
// Which framework and plugin commands a page may call: the permission manifests,
// and the table of granted and denied commands resolved from the capabilities
// when the program was built. Read-only once built.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

// Where the sending page was loaded from.
enum class Origin { Local, Remote };

// Which origins an entry of the table applies to.
enum class OriginRule { LocalOnly, AnyOrigin };

struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> allow;  // Command names, without the plugin.
    std::vector<std::string> deny;
};

// A named list of permissions: identifiers of the same manifest, or
// "KEY:IDENTIFIER" references to another manifest's permission or set.
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::string key;  // "core:window", "shell", ...
    std::optional<PermissionSet> default_set;
    std::vector<PermissionEntry> permissions;  // In identifier order.
};

struct GrantedCommand {
    std::string command;  // "plugin:" + plugin name + "|" + command name.
    std::vector<std::string> window_patterns;
    // A window's webview carries the window's label, so these match that label too.
    std::vector<std::string> webview_patterns;
    OriginRule origin = OriginRule::LocalOnly;
};

// The refusal the page sees, with the command's full name.
std::string command_not_allowed_by_acl(std::string_view command);

class PermissionAuthority {
public:
    PermissionAuthority(std::vector<PermissionManifest> manifests, std::vector<GrantedCommand> granted,
                        std::vector<GrantedCommand> denied);

    // Commands outside "plugin:" are the product's own and pass. A plugin command
    // passes when a granted entry applies to the window and origin and no denied
    // entry does.
    Status check(std::string_view command, std::string_view window_label, Origin origin) const;

    const std::vector<PermissionManifest>& manifests() const { return m_manifests; }
    const std::vector<GrantedCommand>& granted() const { return m_granted; }
    const std::vector<GrantedCommand>& denied() const { return m_denied; }

private:
    std::vector<PermissionManifest> m_manifests;
    std::vector<GrantedCommand> m_granted;  // Sorted by command.
    std::vector<GrantedCommand> m_denied;   // Sorted by command.
};

}  // namespace fw
