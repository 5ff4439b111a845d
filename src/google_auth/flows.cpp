#include "src/google_auth/flows.hpp"

#include <fmt/format.h>

namespace zelv {

namespace {

constexpr std::string_view drive_file_scope = "https://www.googleapis.com/auth/drive.file";
constexpr std::string_view sign_in_scope = "openid email profile";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The scope values as the consent URL carries them: only the characters these two
// scopes hold that a query value may not.
std::string scope_in_url(std::string_view scope) {
    return replace_all(replace_all(replace_all(std::string(scope), ":", "%3A"), "/", "%2F"), " ", "%20");
}

}  // namespace

const GoogleFlow drive_linking_flow{
    .port = 9180,
    .redirect_uri = "http://localhost:9180/oauth2callback",
    .scope = drive_file_scope,
    .access_type = "offline",
    .prompt = "consent",
    .thread_name = "google-oauth-listener",
    .success_event = "google-auth-success",
    .failure_event = "google-auth-error",
    .port_failure = "OAuth geri dönüş portu ({}) kullanılamıyor: {}",
    .thread_failure = "Dinleyici thread başlatılamadı: {}",
};

const GoogleFlow sign_in_flow{
    .port = 9181,
    .redirect_uri = "http://localhost:9181/oauth2callback",
    .scope = sign_in_scope,
    .access_type = "online",
    .prompt = "select_account",
    .thread_name = "google-login-listener",
    .success_event = "google-login-success",
    .failure_event = "google-login-error",
    .port_failure = "Giriş geri dönüş portu ({}) kullanılamıyor: {}",
    .thread_failure = "Giriş dinleyici thread başlatılamadı: {}",
};

std::string consent_url(const GoogleAuthSettings& settings, const GoogleFlow& flow, std::string_view state,
                        std::string_view code_challenge) {
    return fmt::format(
        "{}?client_id={}&redirect_uri={}&response_type=code&scope={}&access_type={}&prompt={}&state={}"
        "&code_challenge={}&code_challenge_method=S256",
        settings.auth_endpoint, settings.client_id, flow.redirect_uri, scope_in_url(flow.scope), flow.access_type,
        flow.prompt, state, code_challenge);
}

}  // namespace zelv
