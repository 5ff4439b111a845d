#pragma once

#include "framework/assets/asset_table.hpp"

namespace zelv {

// The files of the page as the build packed them: constant data of the program,
// defined in the source that tools/asset_pack generates.
const fw::AssetTable& embedded_asset_table();

}  // namespace zelv
