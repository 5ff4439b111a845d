/*
 * Polls a condition against a steady-clock deadline and sleeps ten milliseconds between checks;
 * `ready` is always checked at least once, even with a zero timeout.
 */
#include "tests/peers/wait_until.hpp"

#include <thread>

namespace zelv::peers {

bool wait_until(std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace zelv::peers
