#pragma once
// Password-reset links of the "zorvanta" scheme, however they reach the program:
// its start, a second start, or the deep-link plugin's event. The token waits in
// `PendingResetToken` for the page and is announced at once.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app_handle.hpp"
#include "framework/base/url.hpp"

namespace zelv {

inline constexpr std::string_view deep_link_scheme = "zorvanta";
inline constexpr std::string_view deep_link_event = "deep-link://new-url";
inline constexpr std::string_view password_reset_token_event = "password-reset-token";

// Managed state, one per application: at most one token; a newer one replaces it.
// Moving an optional text cannot throw, so the lock holders never do.
class PendingResetToken {
public:
    void put(std::string token);
    std::optional<std::string> take();

private:
    std::mutex m_mutex;
    std::optional<std::string> m_token;
};

// Each argument that begins with "zorvanta://" and parses is handled on its own.
void handle_deep_link_args(const fw::AppHandle& app, const std::vector<std::string>& args);

// The first reset link with a non-empty first `token` value wins: the window `main`
// comes to the front, the token is stored and "password-reset-token" is emitted.
void handle_deep_link_urls(const fw::AppHandle& app, const std::vector<fw::Url>& urls);

// The listener of "deep-link://new-url", whose payload is a JSON array of URL texts.
fw::EventHandler deep_link_event_listener(const fw::AppHandle& app);

// The single-instance callback: a second start's arguments (program path first) and
// its working directory, which is not used.
void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// The pending token, leaving none; none also when nothing is managed yet.
std::optional<std::string> take_pending_reset_token(const fw::AppHandle& app);

}  // namespace zelv
