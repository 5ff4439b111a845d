/*
 * Password-reset links arrive as start arguments, a second start's arguments or the plugin event's
 * JSON array, and every route ends in handle_deep_link_urls. That function picks one token, raises
 * the main window, stores the token in the managed PendingResetToken and emits it at once. The
 * page can later fetch it with take_pending_reset_token, which leaves none behind; the mutex
 * guards the stored token between put and take.
 */
#include "src/shell/deep_link.hpp"

#include <utility>

namespace zelv {

namespace {

constexpr std::string_view deep_link_prefix = "zorvanta://";
constexpr std::string_view reset_password_name = "reset-password";
constexpr std::string_view token_key = "token";
constexpr std::string_view main_window = "main";

// Strips leading and trailing slashes: "//reset-password/" gives "reset-password", and a path that
// is empty or only slashes gives "". Once a non-slash character exists, find_last_not_of finds one
// too, so the length is never negative.
std::string_view trim_slashes(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    return path.substr(first, path.find_last_not_of('/') - first + 1);
}

bool is_reset_link(const fw::Url& url) {
    return url.host() == reset_password_name || trim_slashes(url.path()) == reset_password_name;
}

// The decoded value of the first `token` pair when it is not empty; later pairs
// never count, even when the first one is empty.
std::optional<std::string> reset_token(const fw::Url& url) {
    for (auto& [key, value] : url.query_pairs())
        if (key == token_key)
            return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    return std::nullopt;
}

// Restoring and focusing are both best effort.
void bring_main_window_forward(const fw::AppHandle& app) {
    if (auto window = app.window(main_window)) {
        (void)window->unminimize();
        (void)window->set_focus();
    }
}

// The page may emit the event itself: its payload is checked as any outside input.
std::optional<std::vector<fw::Url>> parse_url_array(const nlohmann::ordered_json& payload) {
    if (!payload.is_array())
        return std::nullopt;
    std::vector<fw::Url> urls;
    for (const auto& element : payload) {
        if (!element.is_string())
            return std::nullopt;
        auto url = fw::parse_url(element.get_ref<const std::string&>());
        if (!url)
            return std::nullopt;
        urls.push_back(std::move(url).value());
    }
    return urls;
}

}  // namespace

void PendingResetToken::put(std::string token) {
    // The optional is built before the lock, so only the swap happens under it; the lock is
    // released before next, now holding any old token, is destroyed.
    std::optional<std::string> next(std::move(token));
    std::lock_guard lock(m_mutex);
    m_token.swap(next);
}

std::optional<std::string> PendingResetToken::take() {
    std::optional<std::string> taken;
    std::lock_guard lock(m_mutex);
    taken.swap(m_token);
    return taken;
}

void handle_deep_link_args(const fw::AppHandle& app, const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (!arg.starts_with(deep_link_prefix))
            continue;
        if (auto url = fw::parse_url(arg))
            handle_deep_link_urls(app, {std::move(url).value()});
    }
}

void handle_deep_link_urls(const fw::AppHandle& app, const std::vector<fw::Url>& urls) {
    std::optional<std::string> token;
    for (const auto& url : urls) {
        // Each reset link overwrites token, so one without a usable token leaves none and the loop
        // goes on: for [reset?token=, reset?token=abc] the second gives "abc". Other links leave
        // token unchanged.
        if (is_reset_link(url))
            token = reset_token(url);
        if (token)
            break;
    }
    if (!token)
        return;
    bring_main_window_forward(app);
    // When the state is not managed yet, the token is only emitted, not kept.
    if (auto pending = app.try_state<PendingResetToken>())
        pending->put(*token);
    (void)app.emit(password_reset_token_event, {{"token", std::move(*token)}});
}

fw::EventHandler deep_link_event_listener(const fw::AppHandle& app) {
    // The listener lives inside the application: a strong handle would keep the
    // application alive by itself.
    return [weak = fw::WeakAppHandle(app)](const nlohmann::ordered_json& payload) {
        auto app = weak.lock();
        if (!app)
            return;
        // One non-string or unparsable element drops the whole payload.
        if (auto urls = parse_url_array(payload))
            handle_deep_link_urls(*app, *urls);
    };
}

void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
    handle_deep_link_args(app, args);
    bring_main_window_forward(app);
}

std::optional<std::string> take_pending_reset_token(const fw::AppHandle& app) {
    auto pending = app.try_state<PendingResetToken>();
    return pending ? pending->take() : std::nullopt;
}

}  // namespace zelv
