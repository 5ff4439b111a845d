// Resolves the capabilities against the permission manifests into the C++ source
// of the permission table. Usage: acl_gen PERMISSIONS_DIR CAPABILITIES_DIR OUTPUT.cpp

#include "tools/acl_gen/acl_generation.hpp"
#include "tools/common/generator_main.hpp"

int main(int argc, char** argv) {
    return tools::generator_main(argc, argv, "PERMISSIONS_DIR CAPABILITIES_DIR OUTPUT.cpp", 2, [](const auto& inputs) {
        return acl_gen::generate_permission_table(inputs[0], inputs[1]);
    });
}
