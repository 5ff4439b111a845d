#include "tests/peers/file_content.hpp"

#include <fstream>
#include <iterator>

namespace zelv::peers {

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace zelv::peers
