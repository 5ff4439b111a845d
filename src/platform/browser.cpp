#include "src/platform/browser.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "framework/os/child_process.hpp"

namespace zelv::platform {

namespace {

constexpr std::string_view cannot_open = "Tarayıcı açılamadı: {}";
constexpr std::string_view opener = "xdg-open";

// xdg-open hands the URL to the running browser and ends within moments; one that
// runs the browser itself is left running past this.
constexpr auto opener_wait = std::chrono::seconds(5);

}  // namespace

fw::Status open_in_browser(std::string_view url) {
    auto child = fw::start_child({.program = std::string(opener), .args = {std::string(url)}});
    if (!child)
        return fw::fail(fmt::format(cannot_open, child.error()));
    // How it ends, or whether it ends in time, is not the flow's concern.
    (void)child->wait_for(opener_wait);
    return fw::ok();
}

}  // namespace zelv::platform
