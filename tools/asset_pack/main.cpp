// Packs every file of a folder into the C++ source of the embedded asset table.
// Usage: asset_pack FOLDER OUTPUT.cpp

#include "tools/asset_pack/asset_folder.hpp"
#include "tools/asset_pack/packed_table.hpp"
#include "tools/asset_pack/table_source.hpp"
#include "tools/common/generator_main.hpp"

int main(int argc, char** argv) {
    return tools::generator_main(argc, argv, "FOLDER OUTPUT.cpp", 1,
                                 [](const auto& inputs) -> fw::Result<std::string> {
                                     auto files = FW_TRY(asset_pack::read_asset_folder(inputs[0]));
                                     auto table = FW_TRY(asset_pack::pack_assets(std::move(files)));
                                     return asset_pack::table_source(table);
                                 });
}
