#pragma once
// Two joined pseudo-terminals from socat, standing in for a serial printer: what is
// written to one end can be read from the other.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/peers/child_process.hpp"

namespace zelv::peers {

class SocatPtyPair {
public:
    // The links are made in `dir`, as dir/a and dir/b.
    explicit SocatPtyPair(const std::filesystem::path& dir);

    // The end the code under test opens, and the end the test reads.
    std::filesystem::path device_end() const { return m_dir / "a"; }
    std::filesystem::path test_end() const { return m_dir / "b"; }

    // Reads from the test end until `count` bytes came (or 30 s passed).
    std::vector<std::uint8_t> read_from_test_end(std::size_t count) const;

private:
    std::filesystem::path m_dir;
    std::optional<ChildProcess> m_socat;
};

}  // namespace zelv::peers
