#pragma once
// Turns the capabilities into the table of granted and denied commands, following
// permission references through default sets, nested ones included.

#include <vector>

#include "framework/base/result.hpp"
#include "framework/ipc/permission_authority.hpp"
#include "tools/acl_gen/acl_config.hpp"

namespace acl_gen {

struct CommandTable {
    std::vector<fw::GrantedCommand> granted;  // Ordered by command.
    std::vector<fw::GrantedCommand> denied;   // Ordered by command.
};

// Fails on a repeated manifest key, and on any reference of a default set or a
// capability to a plugin or permission that no manifest has, or to itself.
fw::Result<CommandTable> resolve_command_table(const AclConfig& config);

}  // namespace acl_gen
