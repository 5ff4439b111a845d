#pragma once
// Node's URL and URLSearchParams as the reference that the URL tests compare with:
// runs tests/base/url_reference.js over a table of inputs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/temp_dir.hpp"

namespace fw::test {

inline constexpr std::string_view node_missing_text =
    "node is not on PATH: the comparison with Node's URL and URLSearchParams needs it";

inline bool node_available() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Node's results, one per input, for `mode` "url", "form-parse" or "form-serialize".
// A failed run is a test failure and gives an empty array.
inline nlohmann::json node_reference(std::string_view mode, const nlohmann::json& inputs) {
    namespace fs = std::filesystem;
    const fs::path script = fs::path(ZELV_SOURCE_DIR) / "tests/base/url_reference.js";
    const zelv::peers::TempDir dir;
    const fs::path table = dir / "inputs.json";
    std::ofstream(table) << inputs.dump();
    const auto run = zelv::peers::run_captured({"node", script.string(), std::string(mode), table.string()});
    EXPECT_EQ(run.exit_code, 0) << "node " << mode << ": " << run.err;
    auto results = nlohmann::json::parse(run.out, nullptr, false);
    if (results.is_discarded() || !results.is_array() || results.size() != inputs.size()) {
        ADD_FAILURE() << "unexpected output of node " << mode << ": " << run.out;
        return nlohmann::json::array();
    }
    return results;
}

}  // namespace fw::test
