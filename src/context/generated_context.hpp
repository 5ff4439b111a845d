#pragma once

#include "framework/app/context.hpp"
#include "framework/assets/asset_table.hpp"
#include "framework/base/result.hpp"

namespace zelv {

// The application context from the generated product settings, the embedded
// assets and the permission table. Builds everything anew on each call.
fw::Result<fw::Context> generated_context(const fw::AssetTable& assets);

}  // namespace zelv
