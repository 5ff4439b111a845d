#pragma once
// The page bridge of an application whose pages are served by the local scheme (see
// backend.hpp), and the expression that hands native messages to the page through it.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/window/backend.hpp"

namespace fw {

PageBridge page_bridge(std::string_view local_scheme);

// `window.__fwBridge.deliver(N, "…")`, to be evaluated in the bridge's world: batch N
// of the window's messages, a JSON array that the page takes in order.
std::string bridge_delivery_script(std::uint64_t number, std::string_view messages);

}  // namespace fw
