#include "src/platform/browser.hpp"

#include <string>

#include <fmt/format.h>

#include "framework/plugins/child_process.hpp"

namespace zelv::platform {

namespace {

constexpr std::string_view cannot_open = "Tarayıcı açılamadı: {}";

}  // namespace

fw::Status open_in_browser(std::string_view url) {
    // FIXME: the wait is not bounded yet; it moves to the framework's child-process service.
    if (auto ran = fw::run_program("xdg-open", {std::string(url)}); !ran)
        return fw::fail(fmt::format(fmt::runtime(cannot_open), ran.error()));
    return fw::ok();
}

}  // namespace zelv::platform
