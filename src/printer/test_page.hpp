#pragma once
// The ESC/POS test page that shows a printer works and how it is configured.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace zelv::printer {

// The page for the printer `name`, stamped with `local_time`. Texts go in as their
// UTF-8 bytes; `codepage` selects the character table (61 when none). The page
// always ends with a cut.
std::vector<std::uint8_t> build_test_page(std::string_view name, std::string_view connection_label,
                                          std::string_view paper_label, std::uint32_t dot_width,
                                          std::optional<std::uint8_t> codepage, const std::tm& local_time);

}  // namespace zelv::printer
