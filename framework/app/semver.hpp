#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

// A semantic version (semver.org 2.0.0). Build metadata takes no part in ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    std::string to_string() const;
};

Result<SemVer> parse_semver(std::string_view text);
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace fw
