#pragma once
// Node's URL and URLSearchParams as the reference that the URL tests compare with:
// runs tests/base/url_reference.js over a table of inputs.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fw::test {

inline constexpr const char* node_missing_text =
    "node is not on PATH: the comparison with Node's URL and URLSearchParams needs it";

inline bool node_available() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Node's results, one per input, for `mode` "url", "form-parse" or "form-serialize".
// A failed run is a test failure and gives an empty array.
inline nlohmann::json node_reference(std::string_view mode, const nlohmann::json& inputs) {
    namespace fs = std::filesystem;
    const fs::path script = fs::path(__FILE__).parent_path() / "url_reference.js";
    const fs::path table =
        fs::temp_directory_path() / ("url_reference_" + std::to_string(::getpid()) + "_" + std::string(mode) + ".json");
    std::ofstream(table) << inputs.dump();
    // The paths are this tree's and the temporary folder's: quoting them is enough.
    const std::string command = "node '" + script.string() + "' " + std::string(mode) + " '" + table.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (const auto length = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, length);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    fs::remove(table);
    auto results = nlohmann::json::parse(output, nullptr, false);
    if (results.is_discarded() || !results.is_array() || results.size() != inputs.size()) {
        ADD_FAILURE() << "unexpected output of " << command << ": " << output;
        return nlohmann::json::array();
    }
    return results;
}

}  // namespace fw::test
