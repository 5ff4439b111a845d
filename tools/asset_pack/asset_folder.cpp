/*
 * Walks a folder recursively, reads each regular file whole in binary, and returns the files under
 * "/"-rooted relative paths, sorted so the result does not depend on listing order.
 */
#include "tools/asset_pack/asset_folder.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace asset_pack {
namespace {

fw::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fw::fail("cannot open " + file.string());
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() marks a failed read; reaching end of file alone does not set it.
    if (in.bad())
        return fw::fail("cannot read " + file.string());
    return bytes;
}

}  // namespace

fw::Result<std::vector<SourceFile>> read_asset_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overloads turn listing failures into results rather than exceptions.
    std::filesystem::recursive_directory_iterator walk(folder, error);
    if (error)
        return fw::fail("cannot list " + folder.string() + ": " + error.message());
    std::vector<SourceFile> files;
    for (const auto end = std::filesystem::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error)
            return fw::fail("cannot list " + folder.string() + ": " + error.message());
        if (!walk->is_regular_file())
            continue;
        // generic_string uses "/" between folders on every platform.
        const std::string relative = walk->path().lexically_relative(folder).generic_string();
        // Under "assets", "assets/js/app.js" becomes "/js/app.js"; a file that fails to read ends
        // the whole walk.
        files.push_back({"/" + relative, FW_TRY(read_file(walk->path()))});
    }
    // If the increment that ends the walk failed, the loop exits before its own check, so the
    // error is checked once more.
    if (error)
        return fw::fail("cannot list " + folder.string() + ": " + error.message());
    std::ranges::sort(files, {}, &SourceFile::path);
    return files;
}

}  // namespace asset_pack
