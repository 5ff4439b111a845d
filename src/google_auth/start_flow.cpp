/*
 * Starts the two Google flows and runs each one's listener thread. open_flow loads the settings,
 * makes the state and PKCE pair, opens the browser on the consent URL and binds the flow's port.
 * The start then moves the opened flow into a detached thread's closure. That thread waits for the
 * redirect's code, exchanges it with the verifier, parses the answer and emits the flow's success
 * or failure event. Drive linking stores the tokens; sign-in puts the ID token into the event.
 */
#include "src/google_auth/start_flow.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/os/folders.hpp"
#include "framework/os/sized_thread.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/google_auth/exchange.hpp"
#include "src/google_auth/flows.hpp"
#include "src/google_auth/listener.hpp"
#include "src/google_auth/pages.hpp"
#include "src/google_auth/settings.hpp"
#include "src/google_auth/state.hpp"
#include "src/google_auth/token_records.hpp"
#include "src/google_auth/token_store.hpp"
#include "src/platform/browser.hpp"
#include "src/platform/resource_dir.hpp"

namespace zelv {

namespace {

constexpr std::string_view no_app_data_dir = "Uygulama veri dizini bulunamadı: {}";
constexpr std::string_view cannot_parse_answer = "Token yanıtı ayrıştırılamadı: {}";
constexpr std::string_view no_id_token = "Google yanıtında id_token bulunamadı.";
constexpr std::string_view no_code_verifier = "PKCE doğrulayıcısı üretilemedi: {}";
constexpr std::string_view no_state_value = "OAuth durum değeri üretilemedi: {}";

// What binds a redirect and its exchange to one start.
struct FlowKeys {
    // Needed again for the token exchange, after the consent page has been opened.
    GoogleAuthSettings settings;
    // Compared with the redirect's state so that a redirect from another start is not taken.
    std::string state;
    // Sent with the code in the exchange; only its challenge went to the browser.
    std::string code_verifier;
};

struct OpenedFlow {
    FlowKeys keys;
    // Owned here so that moving OpenedFlow into the thread's closure hands the bound port to the
    // thread.
    OAuthListener listener;
};

// The payload is {"message": text}; a failed emit is ignored, as the thread has no one else to
// tell.
void emit_failure(const fw::AppHandle& app, const GoogleFlow& flow, const std::string& message) {
    (void)app.emit(flow.failure_event, nlohmann::ordered_json{{"message", message}});
}

// The steps both starts share: the settings, the state value and verifier, the
// browser on the consent page, the bound port.
fw::Result<OpenedFlow> open_flow(const GoogleFlow& flow, const std::filesystem::path& settings_file) {
    auto settings = FW_TRY(load_google_auth_settings(settings_file));
    auto state = make_oauth_state();
    if (!state)
        return fw::fail(fmt::format(no_state_value, state.error()));
    auto pkce = make_pkce_pair();
    if (!pkce)
        return fw::fail(fmt::format(no_code_verifier, pkce.error()));
    // The challenge is not kept: it is used once, in the consent URL just below.
    FlowKeys keys{std::move(settings), std::move(state).value(), pkce->verifier};
    FW_TRY(platform::open_in_browser(consent_url(keys.settings, flow, keys.state, pkce->challenge)));
    auto listener = bind_oauth_listener(flow.port);
    if (!listener)
        return fw::fail(fmt::format(fmt::runtime(flow.port_failure), flow.port, listener.error()));
    return OpenedFlow{std::move(keys), std::move(listener).value()};
}

fw::Status spawn_listener(const GoogleFlow& flow, std::move_only_function<void()> body) {
    // The body is moved into the thread, so on success nothing of the flow stays with the caller.
    if (auto started = fw::spawn_detached_thread(std::string(flow.thread_name), std::move(body)); !started)
        return fw::fail(fmt::format(fmt::runtime(flow.thread_failure), started.error()));
    return fw::ok();
}

template <class Record>
fw::Result<Record> parsed_answer(fw::Result<Record> record) {
    if (!record)
        return fw::fail(fmt::format(cannot_parse_answer, record.error()));
    return record;
}

fw::Status exchange_drive_code(const OAuthListener& listener, const std::filesystem::path& app_data_dir,
                               const FlowKeys& keys) {
    const std::string code = FW_TRY(wait_for_oauth_code(listener, drive_linked_page(), keys.state));
    const std::string body =
        FW_TRY(exchange_code_for_tokens(keys.settings, drive_linking_flow, code, keys.code_verifier));
    const auto tokens = FW_TRY(parsed_answer(read_google_token_response(body)));
    return store_drive_token(tokens, app_data_dir);
}

fw::Result<std::string> exchange_login_code(const OAuthListener& listener, const FlowKeys& keys) {
    const std::string code = FW_TRY(wait_for_oauth_code(listener, signed_in_page(), keys.state));
    const std::string body = FW_TRY(exchange_code_for_tokens(keys.settings, sign_in_flow, code, keys.code_verifier));
    auto answer = FW_TRY(parsed_answer(read_google_id_token_response(body)));
    // id_token is read as Defaulted, so an absent member arrives here as empty and is refused
    // here.
    if (answer.id_token.empty())
        return fw::fail(std::string(no_id_token));
    return std::move(answer.id_token);
}

// The listener goes with the thread's closure: the port is free once the thread ends.
void run_google_oauth_listener(const OAuthListener& listener, const fw::AppHandle& app, const FlowKeys& keys,
                               const std::filesystem::path& app_data_dir) {
    // Storing is part of the exchange, so a failed write is emitted as the flow's failure, not its
    // success.
    if (auto linked = exchange_drive_code(listener, app_data_dir, keys); linked)
        (void)app.emit(drive_linking_flow.success_event);
    else
        emit_failure(app, drive_linking_flow, linked.error());
}

void run_google_login_listener(const OAuthListener& listener, const fw::AppHandle& app, const FlowKeys& keys) {
    if (auto id_token = exchange_login_code(listener, keys); id_token)
        (void)app.emit(sign_in_flow.success_event, nlohmann::ordered_json{{"id_token", *id_token}});
    else
        emit_failure(app, sign_in_flow, id_token.error());
}

}  // namespace

// The folder order sets the precedence: user, then machine, then resources. The user folder is
// skipped when the config base cannot be found, while a failure to resolve the resource directory
// fails the whole call.
fw::Result<std::filesystem::path> google_auth_settings_file(const fw::AppHandle& app) {
    std::vector<std::filesystem::path> folders;
    if (auto user_config = fw::base_folder(fw::BaseFolder::Config))
        folders.push_back(*user_config / app.context().identifier);
    folders.emplace_back(machine_settings_folder);
    folders.push_back(FW_TRY(platform::resolve_resource_dir()));
    return choose_google_auth_settings_file(folders);
}

fw::Status start_drive_linking(const fw::AppHandle& app, const std::filesystem::path& settings_file) {
    auto opened = FW_TRY(open_flow(drive_linking_flow, settings_file));
    // If this fails, `opened` is destroyed on return and its listener with it.
    auto app_data_dir = resolve_app_data_dir(app);
    if (!app_data_dir)
        return fw::fail(fmt::format(no_app_data_dir, app_data_dir.error()));
    // `app` is copied into the closure and the flow and directory are moved in, so the thread owns
    // all it uses.
    return spawn_listener(drive_linking_flow, [flow = std::move(opened), app, dir = std::move(*app_data_dir)] {
        run_google_oauth_listener(flow.listener, app, flow.keys, dir);
    });
}

fw::Status start_sign_in(const fw::AppHandle& app, const std::filesystem::path& settings_file) {
    auto opened = FW_TRY(open_flow(sign_in_flow, settings_file));
    return spawn_listener(sign_in_flow, [flow = std::move(opened), app] {
        run_google_login_listener(flow.listener, app, flow.keys);
    });
}

}  // namespace zelv
