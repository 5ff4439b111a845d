// Both Google flows end to end: the shell's start, a stand-in browser that follows
// the consent page of a loopback HTTPS provider and makes the redirect, the token
// exchange at that provider, and the event the page receives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "framework/plugins/log.hpp"
#include "src/google_auth/listener.hpp"
#include "src/google_auth/settings.hpp"
#include "src/google_auth/start_flow.hpp"
#include "src/google_auth/state.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/https_server.hpp"
#include "tests/peers/replaced_descriptor.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// Records the URL it is given and returns at once; in the background it follows the
// consent page and requests the redirect's location, retrying until the shell's
// listener is bound (the start binds only after the opener has ended). In mode
// "close" it connects to the redirect's port and closes without a word; in mode
// "none" it only records the URL, as a browser whose user never answers.
constexpr std::string_view stand_in_browser = R"(#!/bin/bash
printf '%s\n' "$1" >> "$ZELV_TEST_BROWSER_LOG"
[ "$ZELV_TEST_BROWSER_MODE" = none ] && exit 0
(
  location=$(curl -4 -sS --cacert "$ZELV_TEST_CA" -o /dev/null -w '%{redirect_url}' "$1") || exit 1
  [ -n "$location" ] || exit 1
  hostport=${location#http://}; hostport=${hostport%%/*}; port=${hostport##*:}
  for attempt in $(seq 200); do
    if [ "$ZELV_TEST_BROWSER_MODE" = close ]; then
      if exec 3<>"/dev/tcp/127.0.0.1/$port"; then exec 3>&-; exit 0; fi
    else
      curl -4 -sS -o "$ZELV_TEST_BROWSER_PAGE.$port" "$location"
      [ $? -eq 7 ] || exit 0
    fi
    sleep 0.05
  done
) </dev/null >/dev/null 2>&1 &
)";

// Which redirect the consent route makes: a code, an access_denied error, a code under a state no
// start issued, or an empty code.
enum class Consent { Granted, Denied, WrongState, EmptyCode };

// Shared between the HTTPS server's handler threads and the test body; the routes and the test
// read and write the fields below under mutex.
struct Provider {
    std::mutex mutex;
    Consent consent = Consent::Granted;
    // token_status and token_answer are returned only once the token route's PKCE check and
    // non-empty-code check have passed.
    int token_status = 200;
    std::string token_answer;
    // Each request's parameters are recorded so tests can inspect what the flow sent.
    std::vector<httplib::Params> consent_queries;
    std::vector<httplib::Params> token_forms;
    // Filled by the consent route. The token route accepts a verifier whose challenge equals any
    // stored value, not only the one stored under the request's state.
    std::map<std::string, std::string> challenges;  // By state.
};

// The shell's file log, as it runs: the flows leave no secret there.
std::vector<std::unique_ptr<fw::Plugin>> file_log() {
    // A single log plugin writing to the log directory, so the leak test has real log files to
    // scan.
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    plugins.push_back(fw::make_log_plugin({fw::LogTarget::LogDir}));
    return plugins;
}

// Gives "<absent>" instead of an empty string, so a missing parameter can be told apart from one
// sent empty, as in the empty-code case.
std::string param(const httplib::Params& params, const std::string& key) {
    auto found = params.find(key);
    return found == params.end() ? "<absent>" : found->second;
}

class GoogleFlows : public ::testing::Test {
protected:
    // The opener script is written before the shell starts. The CA variable can only be set after
    // the server exists, because its file path comes from the server.
    void SetUp() override {
        std::filesystem::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "xdg-open") << stand_in_browser;
        // owner_all makes the script executable; without it the opener could not be run and every
        // start would fail.
        std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        // The routes capture this. provider is declared before m_server, so it is destroyed after
        // the server that uses it.
        auto server = peers::HttpsServer::start([this](httplib::Server& routes) { add_provider_routes(routes); });
        ASSERT_TRUE(server) << server.error();
        m_server = std::move(*server);
        write_settings();
        m_ca.emplace("ZELV_TEST_CA", m_server->ca_file().string());
        m_shell.start();
        // Subscribes to both flows' success and error events, so page_events can count them later.
        for (const char* event : {"google-auth-success", "google-auth-error", "google-login-success", "google-login-error"})
            m_shell.listen_from_page(event);
    }

    void add_provider_routes(httplib::Server& routes) {
        // Records the challenge under the state it was given, then redirects to the flow's
        // redirect_uri in the shape that provider.consent selects.
        routes.Get("/o/oauth2/v2/auth", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(provider.mutex);
            provider.consent_queries.push_back(request.params);
            const std::string state = param(request.params, "state");
            provider.challenges[state] = param(request.params, "code_challenge");
            const std::string redirect = param(request.params, "redirect_uri");
            switch (provider.consent) {
            case Consent::Granted:
                // The code is percent-encoded; the drive test expects the flow to send it decoded,
                // as "4/0Ab-code", to the token endpoint.
                return response.set_redirect(redirect + "?state=" + state + "&code=4%2F0Ab-code&scope=x");
            case Consent::Denied:
                return response.set_redirect(redirect + "?error=access_denied&state=" + state);
            case Consent::WrongState:
                // A state of the usual 32 characters that no start issued, so the listener must
                // refuse it.
                return response.set_redirect(redirect + "?code=4%2F0Ab-code&state=00000000000000000000000000000000");
            case Consent::EmptyCode:
                return response.set_redirect(redirect + "?code=&state=" + state);
            }
        });
        // Answers 400 with invalid_grant when the verifier matches no recorded challenge or the
        // code is empty; otherwise answers with the configured status and body.
        routes.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(provider.mutex);
            provider.token_forms.push_back(request.params);
            // The provider's side of PKCE: the verifier must match the start's challenge.
            const bool verified = std::ranges::any_of(provider.challenges, [&](const auto& entry) {
                return entry.second == pkce_s256_challenge(param(request.params, "code_verifier"));
            });
            // The EmptyCode case passes the listener and fails here, so its error comes from the
            // exchange as a 400.
            if (!verified || param(request.params, "code").empty()) {
                response.status = 400;
                return response.set_content(R"({"error":"invalid_grant"})", "application/json");
            }
            response.status = provider.token_status;
            response.set_content(provider.token_answer, "application/json");
        });
    }

    void write_settings() {
        // Both endpoints and the CA file point at the loopback server. The client_secret is later
        // looked for in the token form and searched for in the logs.
        json settings = {{"client_id", "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"},
                         {"client_secret", "GOCSPX-abcdefghijklmnopqrstuvwxyz01"},
                         {"auth_endpoint", m_server->base_url() + "/o/oauth2/v2/auth"},
                         {"token_endpoint", m_server->base_url() + "/token"},
                         {"ca_file", m_server->ca_file().string()}};
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any start reads it.
        std::ofstream(settings_file) << settings.dump();
    }

    // The events the page received so far, by name.
    std::vector<json> events(std::string_view name) const { return m_shell.page_events(name); }

    // Waits until the flow has reported once, then gives its one event: name and payload.
    std::pair<std::string, json> outcome(std::string_view success, std::string_view failure) const {
        std::pair<std::string, json> reported;
        // Polls for up to 60 seconds. As soon as either event appears, it also checks that exactly
        // one was reported in total, so a flow that reports twice, or both succeeds and fails,
        // fails the test.
        const bool came = peers::wait_until(std::chrono::seconds(60), [&] {
            auto ok = events(success);
            auto error = events(failure);
            if (ok.size() + error.size() == 0)
                return false;
            EXPECT_EQ(ok.size() + error.size(), 1u);
            // With the count check above, only one of the two lists is non-empty here, and its
            // first event is taken.
            reported = ok.empty() ? std::pair{std::string(failure), error[0]} : std::pair{std::string(success), ok[0]};
            return true;
        });
        EXPECT_TRUE(came) << "no event of the flow";
        return reported;
    }

    std::pair<std::string, json> drive_outcome() const { return outcome("google-auth-success", "google-auth-error"); }
    std::pair<std::string, json> login_outcome() const { return outcome("google-login-success", "google-login-error"); }

    // One URL per line, in the order the opener ran; a missing log yields an empty list.
    std::vector<std::string> opened_urls() const {
        std::vector<std::string> urls;
        std::ifstream log(dir / "browser.log");
        for (std::string line; std::getline(log, line);)
            urls.push_back(line);
        return urls;
    }

    // The script saves the page as page.<port>. The wait covers the background curl; if nothing
    // arrives within 10 seconds the result is empty and the caller's checks fail.
    std::string page_shown(std::uint16_t port) const {
        std::string page;
        peers::wait_until(std::chrono::seconds(10), [&] {
            page = peers::file_content(dir / ("page." + std::to_string(port)));
            return !page.empty();
        });
        return page;
    }

    // A port is free again once the flow's thread has ended.
    static bool port_freed(std::uint16_t port) {
        // A successful bind shows the port is free; the bound listener is only tested for a value
        // and then discarded.
        return peers::wait_until(std::chrono::seconds(10), [port] { return bind_oauth_listener(port).has_value(); });
    }

    peers::TempDir dir;
    std::filesystem::path settings_file = dir / "google_oauth.json";
    std::filesystem::path app_data_dir = dir / "data" / shell_test::test_identifier;
    // Puts the opener script first on PATH, so the flows run it and not any opener installed on
    // the system.
    peers::ScopedEnv path{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")};
    peers::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
    peers::ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").string()};
    peers::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
    peers::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    peers::ScopedEnv browser_log{"ZELV_TEST_BROWSER_LOG", (dir / "browser.log").string()};
    peers::ScopedEnv browser_page{"ZELV_TEST_BROWSER_PAGE", (dir / "page").string()};
    peers::ScopedEnv browser_mode{"ZELV_TEST_BROWSER_MODE", "follow"};
    Provider provider;
    std::unique_ptr<peers::HttpsServer> m_server;
    std::optional<peers::ScopedEnv> m_ca;
    // Declared last, so the shell is built after every environment override above and destroyed
    // before them.
    shell_test::ShellApp m_shell{DeepLinkService{}, shell_test::test_context(), file_log()};
};

TEST_F(GoogleFlows, DriveLinkingStoresTheTokensAndReportsSuccess) {
    // The stored file must hold exactly four fields, so the answer's scope is not kept, and
    // token_type is added by the flow.
    provider.token_answer = R"({"access_token":"ya29.drive","expires_in":3599,"refresh_token":"1//r","scope":"x"})";
    ASSERT_TRUE(start_drive_linking(m_shell.handle(), settings_file));
    const auto [event, payload] = drive_outcome();
    EXPECT_EQ(event, "google-auth-success");
    // Drive linking reports success with a null payload; the tokens go only to the file.
    EXPECT_EQ(payload, nullptr);

    const auto stored = json::parse(peers::file_content(app_data_dir / "google_token.json"));
    EXPECT_EQ(stored["access_token"], "ya29.drive");
    EXPECT_EQ(stored["token_type"], "Bearer");
    EXPECT_EQ(stored["refresh_token"], "1//r");
    EXPECT_TRUE(stored["expiry"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(stored.size(), 4u);
    // The token file must be readable and writable by its owner alone.
    struct stat status {};
    ASSERT_EQ(::stat((app_data_dir / "google_token.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // 9180 is the drive flow's callback port, as the redirect_uri checked below shows.
    const std::string page = page_shown(9180);
    EXPECT_NE(page.find("<title>Zorvanta — Google Drive Bağlandı</title>"), std::string::npos);

    // The lock is held to the end of the test, so the server's handlers cannot change the recorded
    // lists while they are read.
    std::lock_guard lock(provider.mutex);
    ASSERT_EQ(provider.consent_queries.size(), 1u);
    const auto& consent = provider.consent_queries[0];
    EXPECT_EQ(param(consent, "redirect_uri"), "http://localhost:9180/oauth2callback");
    EXPECT_EQ(param(consent, "scope"), "https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(param(consent, "access_type"), "offline");
    EXPECT_EQ(param(consent, "code_challenge_method"), "S256");
    ASSERT_EQ(provider.token_forms.size(), 1u);
    const auto& form = provider.token_forms[0];
    EXPECT_EQ(param(form, "code"), "4/0Ab-code");
    EXPECT_EQ(param(form, "client_secret"), "GOCSPX-abcdefghijklmnopqrstuvwxyz01");
    EXPECT_EQ(param(form, "redirect_uri"), "http://localhost:9180/oauth2callback");
    EXPECT_EQ(param(form, "grant_type"), "authorization_code");
    EXPECT_TRUE(port_freed(9180));
}

// The tokens and the client secret, read back from their files after a whole linking,
// are in no log and were never written to standard error.
TEST_F(GoogleFlows, DriveLinkingLeavesNoSecretInALogOrOnStandardError) {
    // Distinctive token values, so any copy of them in an output file can be found by a substring
    // search.
    provider.token_answer =
        R"({"access_token":"ya29.a0-linking-access","expires_in":3599,"refresh_token":"1//0g-linking-refresh","scope":"x"})";
    const auto captured = dir / "stderr";
    {
        // The block bounds the redirect of standard error; the captured file is read only after
        // the block ends.
        fw::UniqueFd file(::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        peers::ReplacedDescriptor standard_error(stderr, STDERR_FILENO, file.get());
        ASSERT_TRUE(start_drive_linking(m_shell.handle(), settings_file));
        EXPECT_EQ(drive_outcome().first, "google-auth-success");
        // Waiting for the port inside the block lets the flow's thread end while standard error
        // still goes to the file, so its last writes are captured.
        EXPECT_TRUE(port_freed(9180));
    }
    const auto stored = json::parse(peers::file_content(app_data_dir / "google_token.json"));
    const auto settings = json::parse(peers::file_content(settings_file));
    // The secrets are read back from the stored files, so the search covers the values the flow
    // actually kept.
    const std::string secrets[] = {stored["access_token"], stored["refresh_token"], settings["client_secret"]};
    ASSERT_EQ(secrets[0], "ya29.a0-linking-access");

    std::vector<std::filesystem::path> outputs{captured};
    // The state directory and the app's log folder may not exist. Each one that does is walked
    // recursively, and every regular file under it is searched.
    for (const auto& folder : {dir / "state", app_data_dir / "logs"})
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    outputs.push_back(entry.path());
    for (const auto& output : outputs) {
        const std::string text = peers::file_content(output);
        for (const auto& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << output;
    }
}

TEST_F(GoogleFlows, SignInHandsTheIdTokenToThePage) {
    // The answer also carries an access token, but sign-in passes only the id_token to the page
    // and stores no file.
    provider.token_answer = R"({"id_token":"eyJhbGciOi.payload.sig","access_token":"x","expires_in":3599})";
    ASSERT_TRUE(start_sign_in(m_shell.handle(), settings_file));
    const auto [event, payload] = login_outcome();
    EXPECT_EQ(event, "google-login-success");
    EXPECT_EQ(payload, json({{"id_token", "eyJhbGciOi.payload.sig"}}));
    EXPECT_NE(page_shown(9181).find("Zorvanta'a giriş yapıldı"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(app_data_dir / "google_token.json"));
    EXPECT_TRUE(port_freed(9181));
}

// One row per failure: how the provider and the opener behave, the expected start of the message,
// and whether a token request should reach the provider.
struct FailureCase {
    Consent consent;
    const char* browser_mode;
    int token_status;
    const char* token_answer;
    std::string message_start;
    bool exchanged;
};

TEST_F(GoogleFlows, EachFailureOfTheListenerComesAsTheFlowsErrorEvent) {
    // Listener refusals put the request line, exactly as read, after this prefix.
    const std::string state_line_start = "Yetkilendirme kodu bulunamadı: GET /oauth2callback?";
    // The rows cover the listener's refusals, a connection closed without a line, and exchange
    // failures: HTTP errors, an empty id_token and a duplicated JSON field.
    const FailureCase cases[] = {
        {Consent::Denied, "follow", 200, "", state_line_start + "error=access_denied&state=", false},
        {Consent::WrongState, "follow", 200, "", state_line_start + "code=4%2F0Ab-code&state=0000", false},
        {Consent::Granted, "close", 200, "", "Yetkilendirme kodu bulunamadı: ", false},
        {Consent::EmptyCode, "follow", 200, "",
         "Token exchange isteği başarısız: The requested URL returned error: 400", true},
        {Consent::Granted, "follow", 503, R"({"id_token":"x"})",
         "Token exchange isteği başarısız: The requested URL returned error: 503", true},
        {Consent::Granted, "follow", 200, R"({"id_token":""})", "Google yanıtında id_token bulunamadı.", true},
        {Consent::Granted, "follow", 200, R"({"id_token":"a","id_token":"b"})",
         "Token yanıtı ayrıştırılamadı: duplicate field `id_token`", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message_start);
        // Events and recorded forms pile up across all rows in one fixture, so each row compares
        // against counts taken before its start.
        const std::size_t errors_before = events("google-login-error").size();
        std::size_t forms_before;
        {
            std::lock_guard lock(provider.mutex);
            provider.consent = row.consent;
            provider.token_status = row.token_status;
            provider.token_answer = row.token_answer;
            forms_before = provider.token_forms.size();
        }
        // The override ends with each iteration, so every row sets its own mode.
        peers::ScopedEnv mode_now("ZELV_TEST_BROWSER_MODE", row.browser_mode);
        ASSERT_TRUE(start_sign_in(m_shell.handle(), settings_file));
        ASSERT_TRUE(peers::wait_until(std::chrono::seconds(60),
                                      [&] { return events("google-login-error").size() > errors_before; }));
        const json payload = events("google-login-error").back();
        ASSERT_TRUE(payload.is_object());
        EXPECT_EQ(payload.size(), 1u);
        const std::string message = payload["message"];
        EXPECT_TRUE(message.starts_with(row.message_start)) << message;
        if (row.consent == Consent::Denied || row.consent == Consent::WrongState) {
            EXPECT_TRUE(message.ends_with("\r\n")) << message;  // The request line as read, line end included.
        }
        // A connection closed without any bytes gives the bare prefix with nothing after it.
        if (std::string_view(row.browser_mode) == "close") {
            EXPECT_EQ(message, row.message_start);
        }
        {
            std::lock_guard lock(provider.mutex);
            // Only rows that reach the token endpoint add a form; listener failures must send no
            // token request.
            EXPECT_EQ(provider.token_forms.size() > forms_before, row.exchanged);
        }
        // Waiting for 9181 to be free keeps the next row's start from finding the port still held.
        EXPECT_TRUE(port_freed(9181));
        EXPECT_TRUE(events("google-login-success").empty());
    }
}

TEST_F(GoogleFlows, ASecondStartOpensTheBrowserAgainThenFindsThePortHeld) {
    // In mode none the opener only logs the URL, so the first start's listener keeps waiting and
    // holds 9180.
    peers::ScopedEnv silent("ZELV_TEST_BROWSER_MODE", "none");  // The browser shows the page; nobody consents.
    ASSERT_TRUE(start_drive_linking(m_shell.handle(), settings_file));
    // The second start runs the opener before it binds, so its URL is logged even though the bind
    // then fails.
    auto second = start_drive_linking(m_shell.handle(), settings_file);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "OAuth geri dönüş portu (9180) kullanılamıyor: Address already in use (os error 98)");
    const auto urls = opened_urls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_NE(urls[0], urls[1]);  // Each start has its own state.
    EXPECT_TRUE(events("google-auth-error").empty());

    // The waiting listener is the first start's: the second start's state is refused,
    // and the first start's own redirect completes it.
    const auto state_of = [](const std::string& url) { return url.substr(url.find("&state=") + 7, 32); };
    {
        // The user answers the first consent page.
        std::lock_guard lock(provider.mutex);
        // The consent route never ran in mode none, so the first URL's challenge is copied into
        // the provider by hand. 16 is the length of "&code_challenge=", and state_of skips the 7
        // characters of "&state=" and takes 32.
        const auto challenge_at = urls[0].find("&code_challenge=") + 16;
        provider.challenges[state_of(urls[0])] = urls[0].substr(challenge_at, urls[0].find('&', challenge_at) - challenge_at);
        provider.token_answer = R"({"access_token":"ya29.first","expires_in":60})";
    }
    // The test acts as the browser and sends the first start's redirect straight to the waiting
    // listener.
    httplib::Client browser("127.0.0.1", 9180);
    auto answer = browser.Get("/oauth2callback?code=4%2F0Ab-code&state=" + state_of(urls[0]));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(drive_outcome(), std::pair(std::string("google-auth-success"), json(nullptr)));
    EXPECT_EQ(json::parse(peers::file_content(app_data_dir / "google_token.json"))["access_token"], "ya29.first");
}

TEST_F(GoogleFlows, BothFlowsAtOnceCompleteIndependently) {
    // One answer serves both flows: drive linking stores the access token, and sign-in hands on
    // the id_token.
    provider.token_answer = R"({"access_token":"ya29.both","expires_in":60,"id_token":"eyJ.both"})";
    ASSERT_TRUE(start_drive_linking(m_shell.handle(), settings_file));
    // The flows use separate ports, 9180 and 9181, so both listeners can wait at once.
    ASSERT_TRUE(start_sign_in(m_shell.handle(), settings_file));
    EXPECT_EQ(drive_outcome().first, "google-auth-success");
    const auto [event, payload] = login_outcome();
    EXPECT_EQ(event, "google-login-success");
    EXPECT_EQ(payload["id_token"], "eyJ.both");
    EXPECT_TRUE(std::filesystem::exists(app_data_dir / "google_token.json"));
}

TEST_F(GoogleFlows, UnusableSettingsRejectTheStartBeforeAnyBrowserOrPort) {
    // An empty object fails on the first required field, client_id.
    std::ofstream(settings_file, std::ios::trunc) << "{}";
    auto started = start_drive_linking(m_shell.handle(), settings_file);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Google oturum ayarları geçersiz (" + settings_file.string() +
                                   "): missing field `client_id`");
    // The start is rejected before the opener runs or a port is bound, and since the start returns
    // the error, no error event reaches the page.
    EXPECT_TRUE(opened_urls().empty());
    EXPECT_TRUE(port_freed(9180));
    EXPECT_TRUE(events("google-auth-error").empty());
}

// The command takes the user's file when there is one, usable or not, and the
// shipped one (placeholders in the build tree) otherwise.
TEST_F(GoogleFlows, TheCommandReadsTheUsersSettingsElseTheShippedOnes) {
    // Under XDG_CONFIG_HOME, which the fixture points into the temporary directory.
    const auto users_file = dir / "config" / shell_test::test_identifier / "google_oauth.json";
    // The cases assume that no machine-wide settings file exists.
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(machine_settings_folder) / "google_oauth.json"));
    struct Case {
        const char* what;
        std::optional<std::string> users_settings;
        std::optional<std::string> rejection_part;  // None: the flow starts.
    };
    const Case cases[] = {
        {"no file of the user's", std::nullopt, "`client_id` henüz yer tutucu"},
        {"the user's usable file", peers::file_content(settings_file), std::nullopt},
        {"the user's unusable file", "{}", "(" + users_file.string() + "): missing field `client_id`"},
    };
    provider.token_answer = R"({"id_token":"eyJ.users","access_token":"x","expires_in":60})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove does nothing when the file is missing, so every row starts without a user file.
        std::filesystem::remove(users_file);
        if (c.users_settings) {
            std::filesystem::create_directories(users_file.parent_path());
            std::ofstream(users_file) << *c.users_settings;
        }
        const std::size_t opened_before = opened_urls().size();
        // Goes through the shell command rather than start_sign_in, so the command's own choice of
        // settings file is what gets tested.
        auto answer = m_shell.call("start_google_id_login");
        if (c.rejection_part) {
            EXPECT_FALSE(answer.ok) << answer.raw;
            EXPECT_NE(answer.value.get<std::string>().find(*c.rejection_part), std::string::npos) << answer.raw;
            // A rejected start must not open the browser.
            EXPECT_EQ(opened_urls().size(), opened_before);
            continue;
        }
        EXPECT_TRUE(answer.ok) << answer.raw;
        EXPECT_EQ(answer.value, nullptr);
        EXPECT_EQ(login_outcome(), std::pair(std::string("google-login-success"), json({{"id_token", "eyJ.users"}})));
        EXPECT_TRUE(port_freed(9181));
    }
    EXPECT_TRUE(events("google-login-error").empty());
}

TEST_F(GoogleFlows, AnOpenerThatCannotStartFailsTheStartWithNothingBound) {
    // Deleting the script and narrowing PATH to this folder leaves no opener to run.
    std::filesystem::remove(dir / "bin" / "xdg-open");
    peers::ScopedEnv no_opener("PATH", (dir / "bin").string());
    auto started = start_sign_in(m_shell.handle(), settings_file);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Tarayıcı açılamadı: ")) << started.error();
    // Binding 9181 here shows that the failed start left nothing bound.
    EXPECT_TRUE(bind_oauth_listener(9181).has_value());
    EXPECT_TRUE(events("google-login-error").empty());
}

}  // namespace
}  // namespace zelv
