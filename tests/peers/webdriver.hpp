#pragma once
// A minimal WebDriver client that drives a WebKitGTK program through WebKitWebDriver.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"
#include "tests/peers/child_process.hpp"

namespace zelv::peers {

struct BrowserOptions {
    std::string binary;
    std::vector<std::string> extra_args;         // After "--automation".
    std::map<std::string, std::string> env;      // For the driver and so for the program.
    std::string log_file;                        // The driver's (and the program's) output.
};

class WebDriverSession {
public:
    // Starts WebKitWebDriver on a free loopback port and opens a session on the program.
    static fw::Result<std::unique_ptr<WebDriverSession>> start(const BrowserOptions& options);

    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;
    // Ends the session (the program then quits) and stops the driver.
    ~WebDriverSession();

    fw::Result<nlohmann::json> execute_sync(std::string_view script, const nlohmann::json& args = nlohmann::json::array());
    // The script ends by calling its last argument with the result.
    fw::Result<nlohmann::json> execute_async(std::string_view script, const nlohmann::json& args = nlohmann::json::array());
    fw::Status navigate(const std::string& url);
    fw::Result<std::string> url();
    fw::Result<std::string> title();
    // Deletes the session, which closes the program's window; the driver keeps running.
    fw::Status end();

private:
    WebDriverSession(ChildProcess driver, std::string base) : m_driver(std::move(driver)), m_base(std::move(base)) {}
    fw::Result<nlohmann::json> request(const std::string& method, const std::string& path, const nlohmann::json* body);
    fw::Result<nlohmann::json> session_request(const std::string& method, const std::string& path,
                                               const nlohmann::json* body);

    ChildProcess m_driver;
    std::string m_base;  // http://127.0.0.1:PORT
    std::string m_session;
};

}  // namespace zelv::peers
