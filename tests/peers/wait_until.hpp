#pragma once
// Waiting for a peer to reach a state that it cannot announce.

#include <chrono>
#include <functional>

namespace zelv::peers {

// Checks `ready` now and then every few milliseconds until it holds or `timeout` has
// passed; whether it held.
bool wait_until(std::chrono::milliseconds timeout, const std::function<bool()>& ready);

}  // namespace zelv::peers
