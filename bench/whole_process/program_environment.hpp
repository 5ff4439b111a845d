#pragma once
// The environment a benchmark gives a program it starts: the private display and XDG
// folders of its own, so no run reads or writes the user's.

#include <filesystem>
#include <map>
#include <string>

#include "tests/peers/xvfb.hpp"

namespace zelv::bench {

// Creates the cache, data, state and config folders under `dir`.
std::map<std::string, std::string> program_environment(const peers::Xvfb& xvfb, const std::filesystem::path& dir);

}  // namespace zelv::bench
