#pragma once
// A program's window under a private Xvfb, its page driven through WebDriver as a
// user's page would be.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"
#include "tests/peers/webdriver.hpp"
#include "tests/peers/xvfb.hpp"

namespace zelv::peers {

class PageSession {
public:
    // Starts Xvfb and the program (with XDG folders under `dir`), and waits until its
    // page has loaded and its IPC object exists.
    static fw::Result<std::unique_ptr<PageSession>> start(const std::string& binary, const std::filesystem::path& dir,
                                                          std::vector<std::string> extra_args = {},
                                                          std::map<std::string, std::string> extra_env = {});

    WebDriverSession& driver() { return *m_session; }
    const Xvfb& xvfb() const { return m_xvfb; }
    // Waits until the current page has loaded and its IPC object exists, as after a navigation.
    fw::Status wait_for_page();
    // Calls a command from the page: {"ok":bool,"value":…}.
    fw::Result<nlohmann::json> invoke(std::string_view command, const nlohmann::json& args = nlohmann::json::object());
    std::string driver_log() const;
    // Ends the session: the program's window closes.
    fw::Status end() { return m_session->end(); }

private:
    PageSession(Xvfb xvfb, std::unique_ptr<WebDriverSession> session, std::filesystem::path log)
        : m_xvfb(std::move(xvfb)), m_session(std::move(session)), m_log(std::move(log)) {}

    Xvfb m_xvfb;
    std::unique_ptr<WebDriverSession> m_session;
    std::filesystem::path m_log;
};

}  // namespace zelv::peers
