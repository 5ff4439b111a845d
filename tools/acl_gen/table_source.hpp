#pragma once
// The C++ source of zelv::generated_permission_authority: the manifests and the
// command table written out as constants.

#include <string>
#include <vector>

#include "framework/ipc/permission_authority.hpp"
#include "tools/acl_gen/permission_resolver.hpp"

namespace acl_gen {

std::string permission_table_source(const std::vector<fw::PermissionManifest>& manifests, const CommandTable& table);

}  // namespace acl_gen
