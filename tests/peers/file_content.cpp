/*
 * Small file helpers for tests: they read a whole file as bytes, write text, and read permission
 * bits.
 */
#include "tests/peers/file_content.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelv::peers {

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so the result is an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::optional<unsigned> file_mode(const std::filesystem::path& path) {
    struct stat metadata {};
    if (::lstat(path.c_str(), &metadata) != 0)
        return std::nullopt;
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
    // bits.
    return metadata.st_mode & 07777;
}

}  // namespace zelv::peers
