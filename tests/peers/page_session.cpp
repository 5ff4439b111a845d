/*
 * Starts a WebDriver session against the application binary inside a fresh Xvfb display, with all
 * four XDG folders under dir, and waits for the page to be ready before returning it. Calls then
 * go through the session as asynchronous scripts that use the page's IPC object, and the driver
 * log in dir is attached to failures.
 */
#include "tests/peers/page_session.hpp"

#include "tests/peers/file_content.hpp"

namespace zelv::peers {

namespace {

// Resolves once the page's IPC object exists and the document has loaded.
constexpr std::string_view wait_for_page_script = R"js(
const done = arguments[arguments.length - 1];
const check = () => (window.__ZELV_IPC__ && document.readyState === "complete") ? done(true) : setTimeout(check, 10);
check();
)js";

// In this asynchronous script the last argument is the completion callback, and the script reports
// ok together with the resolved or rejected value. A refused command therefore still succeeds at
// the WebDriver level.
constexpr std::string_view invoke_script = R"js(
const [cmd, args, done] = arguments;
window.__ZELV_IPC__.invoke(cmd, args).then(
  (value) => done({ ok: true, value }),
  (value) => done({ ok: false, value }));
)js";

}  // namespace

fw::Result<std::unique_ptr<PageSession>> PageSession::start(const std::string& binary, const std::filesystem::path& dir,
                                                            std::vector<std::string> extra_args,
                                                            std::map<std::string, std::string> extra_env) {
    auto xvfb = FW_TRY(Xvfb::start());
    auto env = xvfb.environment();
    // The folders are created before the application starts so that the XDG paths below point at
    // folders that exist.
    for (const char* folder : {"cache", "data", "state", "config"})
        std::filesystem::create_directories(dir / folder);
    env["XDG_CACHE_HOME"] = (dir / "cache").string();
    env["XDG_DATA_HOME"] = (dir / "data").string();
    env["XDG_STATE_HOME"] = (dir / "state").string();
    env["XDG_CONFIG_HOME"] = (dir / "config").string();
    // extra_env is applied last, so it can override both the display variables and the XDG paths.
    for (auto& [name, value] : extra_env)
        env[name] = value;
    auto log = dir / "driver.log";
    auto session = WebDriverSession::start(
        {.binary = binary, .extra_args = std::move(extra_args), .env = env, .log_file = log.string()});
    if (!session) {
        // The driver log is appended to the error so the failure text shows what the driver wrote.
        return fw::fail(session.error() + "\n" + file_content(log));
    }
    // The Xvfb display is moved into the page session, so the display lives as long as the page
    // does.
    std::unique_ptr<PageSession> page(new PageSession(std::move(xvfb), std::move(*session), log));
    FW_TRY(page->wait_for_page());
    return page;
}

fw::Status PageSession::wait_for_page() {
    FW_TRY(m_session->execute_async(wait_for_page_script));
    return fw::ok();
}

fw::Result<nlohmann::json> PageSession::invoke(std::string_view command, const nlohmann::json& args) {
    // The array supplies cmd and args in the order the script unpacks them, and the result is the
    // ok and value object the script passes to done.
    return m_session->execute_async(invoke_script, nlohmann::json::array({command, args}));
}

std::string PageSession::driver_log() const { return file_content(m_log); }

}  // namespace zelv::peers
