#pragma once
// The two Google flows, Drive linking and sign-in: the values in which they differ,
// and the consent URL that each start opens in the browser.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/google_auth/settings.hpp"

namespace zelv {

struct GoogleFlow {
    std::uint16_t port;  // Of the listener on 127.0.0.1.
    std::string_view redirect_uri;
    std::string_view scope;  // As the provider names it; consent_url encodes it.
    std::string_view access_type;
    std::string_view prompt;
    std::string_view thread_name;
    std::string_view success_event;
    std::string_view failure_event;
    std::string_view port_failure;    // With the port and the system's text.
    std::string_view thread_failure;  // With the system's text.
};

extern const GoogleFlow drive_linking_flow;
extern const GoogleFlow sign_in_flow;

// The consent endpoint, "?", then client_id, redirect_uri (as it stands), response_type,
// scope (Drive's with ":" and "/" percent-encoded, sign-in's with blanks as "%20"),
// access_type, prompt, state, code_challenge and code_challenge_method ("S256"),
// joined by "&" and inserted without further encoding.
std::string consent_url(const GoogleAuthSettings& settings, const GoogleFlow& flow, std::string_view state,
                        std::string_view code_challenge);

}  // namespace zelv
