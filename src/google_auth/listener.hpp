#pragma once
// The loopback listener that receives the browser's redirect of a Google flow.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv {

// A listener that waits forever would hold its port forever.
inline constexpr std::chrono::milliseconds oauth_redirect_wait = std::chrono::minutes(10);
// Browsers send request lines far shorter; anything longer is not a redirect of ours.
inline constexpr std::size_t oauth_request_line_limit = 8 * 1024;

struct OAuthListener {
    fw::UniqueFd socket;
    // How long the accept and the request line may take together.
    std::chrono::milliseconds give_up_after = oauth_redirect_wait;
};

// A listening TCP socket on 127.0.0.1:`port`; the failure text is the system's.
fw::Result<OAuthListener> bind_oauth_listener(std::uint16_t port);

// Accepts one connection and reads its request line. With a code bound to `state`
// (see code_from_request_line) it answers the browser with `page` and gives the code;
// otherwise it closes the connection without a word and fails with the line as read.
fw::Result<std::string> wait_for_oauth_code(const OAuthListener& listener, std::string_view page, std::string_view state);

}  // namespace zelv
