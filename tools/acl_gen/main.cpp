// Resolves the capabilities against the permission manifests into the C++ source
// of the permission table. Usage: acl_gen PERMISSIONS_DIR CAPABILITIES_DIR OUTPUT.cpp

#include <cstdio>
#include <fstream>

#include "tools/acl_gen/acl_generation.hpp"

namespace {

fw::Status write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        return fw::fail("cannot write " + file.string());
    return fw::ok();
}

fw::Status generate(const std::filesystem::path& permissions_dir, const std::filesystem::path& capabilities_dir,
                    const std::filesystem::path& output) {
    const std::string source = FW_TRY(acl_gen::generate_permission_table(permissions_dir, capabilities_dir));
    return write_file(output, source);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PERMISSIONS_DIR CAPABILITIES_DIR OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    const fw::Status status = generate(argv[1], argv[2], argv[3]);
    if (!status) {
        std::fprintf(stderr, "acl_gen: %s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
