#include "tests/peers/temp_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace zelv::peers {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();  // No test can run without its directory.
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zelv::peers
