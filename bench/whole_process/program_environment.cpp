/*
 * Builds a child's environment from the Xvfb variables plus four XDG_*_HOME variables, each
 * pointing at a folder created under dir.
 */
#include "bench/whole_process/program_environment.hpp"

#include <cctype>

namespace zelv::bench {

std::map<std::string, std::string> program_environment(const peers::Xvfb& xvfb, const std::filesystem::path& dir) {
    auto env = xvfb.environment();
    for (const char* folder : {"cache", "data", "state", "config"}) {
        std::filesystem::create_directories(dir / folder);
        std::string name = folder;
        // Upper-cases the name, so "cache" gives XDG_CACHE_HOME.
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        env["XDG_" + name + "_HOME"] = (dir / folder).string();
    }
    return env;
}

}  // namespace zelv::bench
