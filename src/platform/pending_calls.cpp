/*
 * Keeps weak handles to the pending calls of one context and, when the context shuts down,
 * abandons those still alive. The track and shutdown methods share the one list under one mutex.
 */
#include "src/platform/pending_calls.hpp"

#include <utility>

namespace zelv::platform {

void PendingCalls::track(std::weak_ptr<AbandonableCall> call) {
    std::lock_guard lock(m_mutex);
    // Expired entries are pruned on each track, so the list holds little more than the calls still
    // alive.
    std::erase_if(m_calls, [](const auto& tracked) { return tracked.expired(); });
    m_calls.push_back(std::move(call));
}

void PendingCalls::shutdown() {
    std::vector<std::shared_ptr<AbandonableCall>> pending;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& tracked : std::exchange(m_calls, {}))
            if (auto call = tracked.lock())
                pending.push_back(std::move(call));
    }
    // The calls are abandoned after the lock is released, so the mutex is not held while each call
    // is cancelled and its handler posted.
    for (const auto& call : pending)
        call->abandon();
}

}  // namespace zelv::platform
