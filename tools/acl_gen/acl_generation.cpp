/*
 * Runs the build step in order: load both folders, resolve the references into a command table,
 * then render the manifests and table as source; any failure stops it and is returned.
 */
#include "tools/acl_gen/acl_generation.hpp"

#include "tools/acl_gen/acl_config.hpp"
#include "tools/acl_gen/permission_resolver.hpp"
#include "tools/acl_gen/table_source.hpp"

namespace acl_gen {

fw::Result<std::string> generate_permission_table(const std::filesystem::path& permissions_dir,
                                                  const std::filesystem::path& capabilities_dir) {
    const AclConfig config = FW_TRY(load_acl_config(permissions_dir, capabilities_dir));
    const CommandTable table = FW_TRY(resolve_command_table(config));
    return permission_table_source(config.manifests, table);
}

}  // namespace acl_gen
