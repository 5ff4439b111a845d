/*
 * Speaks the WebDriver HTTP protocol over loopback, through libcurl, to a WebKitWebDriver child
 * process. `start` launches the driver on a free port and polls /status until it answers 200. It
 * then posts capabilities naming the program binary and its arguments, and stores the returned
 * session id. Each later call goes through `session_request`, which puts /session/<id> before the
 * path, and then through `request`, which returns the JSON "value" field or turns a non-200 status
 * into a failure carrying that value. `end` deletes the session and clears the id, so the
 * destructor's call to it sends nothing twice before the driver is stopped.
 */
#include "tests/peers/webdriver.hpp"

#include <curl/curl.h>

#include <chrono>

#include "tests/peers/loopback.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

using Json = nlohmann::json;

constexpr auto driver_ready_timeout = std::chrono::seconds(15);
constexpr long request_timeout_seconds = 60;
constexpr int script_timeout_ms = 20000;

// The libcurl write callback appends each chunk to the std::string given as WRITEDATA; returning
// the full byte count tells curl the chunk was taken, and any other count would abort the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One HTTP exchange; gives the status and the body.
fw::Result<std::pair<long, std::string>> http(const std::string& method, const std::string& url, const std::string* body) {
    // A fresh easy handle for each exchange, so no option set for one request carries over to the
    // next.
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return fw::fail("curl_easy_init failed");
    }
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request_timeout_seconds);
    // Only loopback is reached, so any proxy named in the environment is bypassed for every host.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        // The explicit size keeps curl from measuring the body itself.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read before cleanup; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Only transport failures fail here; an HTTP error status still counts as an answer and is
    // judged by the caller.
    if (code != CURLE_OK) {
        return fw::fail(method + " " + url + ": " + curl_easy_strerror(code));
    }
    return std::pair{status, std::move(response)};
}

fw::Status wait_until_ready(const std::string& base) {
    // Each probe is a full request, so a driver not yet listening shows up as a curl failure and
    // the poll simply tries again until the 15 seconds run out.
    const bool ready = wait_until(driver_ready_timeout, [&] {
        const auto answer = http("GET", base + "/status", nullptr);
        return answer && answer->first == 200;
    });
    return ready ? fw::ok() : fw::fail("WebKitWebDriver did not answer /status in time");
}

}  // namespace

fw::Result<std::unique_ptr<WebDriverSession>> WebDriverSession::start(const BrowserOptions& options) {
    const auto port = FW_TRY(free_loopback_port());
    auto driver = FW_TRY(ChildProcess::start({.argv = {"WebKitWebDriver", "--host=127.0.0.1",
                                                       "--port=" + std::to_string(port)},
                                              .env = options.env,
                                              .output_file = options.log_file}));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    FW_TRY(wait_until_ready(base));
    // From here the session owns the driver, so any failure below runs the destructor, which stops
    // it; until m_session is set, `end` sends no DELETE.
    std::unique_ptr<WebDriverSession> session(new WebDriverSession(std::move(driver), base));

    // --automation always comes first, then `extra_args` in their given order.
    Json args = Json::array({"--automation"});
    for (const auto& arg : options.extra_args) {
        args.push_back(arg);
    }
    const Json capabilities = {
        {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", options.binary}, {"args", args}}}}}}}};
    const Json created = FW_TRY(session->request("POST", "/session", &capabilities));
    if (!created.contains("sessionId") || !created["sessionId"].is_string()) {
        return fw::fail("no session id in " + created.dump());
    }
    session->m_session = created["sessionId"];
    // Scripts run by `execute_sync` and `execute_async` are bounded at 20000 ms on the driver's
    // side.
    const Json timeouts = {{"script", script_timeout_ms}};
    FW_TRY(session->session_request("POST", "/timeouts", &timeouts));
    return session;
}

WebDriverSession::~WebDriverSession() {
    (void)end();
    m_driver.stop();
}

fw::Status WebDriverSession::end() {
    if (m_session.empty()) {
        return fw::ok();
    }
    auto ended = session_request("DELETE", "", nullptr);
    // Cleared even when the DELETE fails, so the session is ended only once and the destructor
    // does not retry it.
    m_session.clear();
    if (!ended) {
        return std::move(ended).take_failure();
    }
    return fw::ok();
}

fw::Result<Json> WebDriverSession::request(const std::string& method, const std::string& path, const Json* body) {
    const std::string text = body != nullptr ? body->dump() : std::string();
    const auto answer = FW_TRY(http(method, m_base + path, body != nullptr ? &text : nullptr));
    // Parsed without exceptions: malformed JSON becomes a discarded value and is reported together
    // with the raw body.
    const Json parsed = Json::parse(answer.second, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value")) {
        return fw::fail(method + " " + path + ": not a WebDriver answer: " + answer.second);
    }
    // WebDriver errors also carry their details in "value", so that object is dumped into the
    // failure text.
    if (answer.first != 200) {
        return fw::fail(method + " " + path + ": " + parsed["value"].dump());
    }
    return parsed["value"];
}

fw::Result<Json> WebDriverSession::session_request(const std::string& method, const std::string& path, const Json* body) {
    // With an empty path this addresses the session itself, as `end`'s DELETE does.
    return request(method, "/session/" + m_session + path, body);
}

fw::Result<Json> WebDriverSession::execute_sync(std::string_view script, const Json& args) {
    const Json body = {{"script", script}, {"args", args}};
    return session_request("POST", "/execute/sync", &body);
}

fw::Result<Json> WebDriverSession::execute_async(std::string_view script, const Json& args) {
    const Json body = {{"script", script}, {"args", args}};
    return session_request("POST", "/execute/async", &body);
}

fw::Status WebDriverSession::navigate(const std::string& url) {
    const Json body = {{"url", url}};
    FW_TRY(session_request("POST", "/url", &body));
    return fw::ok();
}

fw::Result<std::string> WebDriverSession::url() {
    const Json value = FW_TRY(session_request("GET", "/url", nullptr));
    return value.is_string() ? fw::Result<std::string>(value.get<std::string>()) : fw::fail("url is not a string");
}

fw::Result<std::string> WebDriverSession::title() {
    const Json value = FW_TRY(session_request("GET", "/title", nullptr));
    return value.is_string() ? fw::Result<std::string>(value.get<std::string>()) : fw::fail("title is not a string");
}

}  // namespace zelv::peers
