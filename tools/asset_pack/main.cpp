// Packs a folder of web files into the C++ source of the embedded asset table.
// Usage: asset_pack FOLDER OUTPUT.cpp

#include <cstdio>
#include <fstream>

#include "tools/asset_pack/table_source.hpp"

namespace {

fw::Status write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        return fw::fail("cannot write " + file.string());
    return fw::ok();
}

fw::Status pack(const std::filesystem::path& folder, const std::filesystem::path& output) {
    std::vector<asset_pack::SourceFile> files = FW_TRY(asset_pack::read_asset_folder(folder));
    const asset_pack::PackedTable table = FW_TRY(asset_pack::pack_assets(std::move(files)));
    return write_file(output, asset_pack::table_source(table));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    const fw::Status status = pack(argv[1], argv[2]);
    if (!status) {
        std::fprintf(stderr, "asset_pack: %s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
