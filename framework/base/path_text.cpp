/*
 * Turns any path's native form into UTF-8 text that can be displayed.
 */
#include "framework/base/path_text.hpp"

#include "framework/base/utf8.hpp"

namespace fw {

std::string lossy_path_text(const std::filesystem::path& path) { return utf8_decode_lossy(path.native()); }

}  // namespace fw
