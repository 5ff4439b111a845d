#pragma once

#include "framework/ipc/permission_authority.hpp"

namespace zelv {

// The permission manifests and the granted commands of the page, resolved from
// config/permissions and config/capabilities when the program was built. Built
// once, on first use; read-only from then on.
const fw::PermissionAuthority& generated_permission_authority();

}  // namespace zelv
