#pragma once
// Folders of the user's session that the product writes into.

#include <filesystem>

namespace zelv::platform {

// The system's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path resolve_temp_dir();

}  // namespace zelv::platform
