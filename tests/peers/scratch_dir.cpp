#include "tests/peers/scratch_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_peers {

ScratchDir::ScratchDir() {
    // Under /tmp rather than $TMPDIR: tests point $TMPDIR elsewhere on purpose.
    std::string pattern = "/tmp/zelv-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace test_peers
