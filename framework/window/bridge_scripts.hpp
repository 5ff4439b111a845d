#pragma once
// The page bridge of an application whose pages are served by the local scheme (see
// backend.hpp), and the expression that hands native messages to the page through it.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/window/backend.hpp"

namespace fw {

PageBridge page_bridge(std::string_view local_scheme);

// The page script of one window, which signs its posts with the window's token.
std::string page_script_with_token(std::string_view page_script, std::string_view token);

// The script, to be evaluated in the page's world, that hands the page batch `number`
// of its messages, a JSON array that it takes in order, when its top document is of
// `origin`.
std::string page_delivery_script(std::string_view origin, std::uint64_t number, std::string_view messages);

}  // namespace fw
