// A tiny program for the install-tree tests: one update of an install tree, as the
// updater runs it, then the install tree the program was started from on standard
// output. Usage: update_peer PACKAGE [TREE], TREE being its own tree when not given.

#include <cstdio>
#include <filesystem>
#include <memory>

#include "framework/plugins/updater/install_tree.hpp"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    auto tree =
        argc > 2 ? fw::Result<std::filesystem::path>(std::filesystem::path(argv[2])) : fw::running_install_tree();
    auto installed = [&]() -> fw::Status {
        const auto live = std::make_shared<fw::LiveUpdates>(nullptr);
        auto update = FW_TRY(fw::TreeUpdate::begin(FW_TRY(std::move(tree)), fw::parse_semver("9.9.9").value(), live));
        std::error_code error;
        if (!std::filesystem::copy_file(argv[1], update.package_file(), error))
            return fw::fail(error.message());
        return update.install();
    }();
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 1;
    }
    auto started_from = fw::running_install_tree();
    std::printf("%s\n", started_from ? started_from->c_str() : started_from.error().c_str());
    return 0;
}
