#pragma once

#include <string>

#include "tools/asset_pack/packed_table.hpp"

namespace asset_pack {

// A C++ source file that defines `zelv::embedded_asset_table()` over the table as
// constant data of the program.
std::string table_source(const PackedTable& table);

}  // namespace asset_pack
