#include "tests/peers/temp_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace zelv::peers {

TempDir::TempDir() {
    // Under /tmp rather than $TMPDIR: tests point $TMPDIR elsewhere on purpose, and
    // cupsd's socket path in here must stay short.
    std::string pattern = "/tmp/zelv-test-XXXXXX";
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
