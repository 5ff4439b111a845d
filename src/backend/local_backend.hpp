#pragma once
// The backend start thread of offline mode: PostgreSQL, then the API service, then the
// wait until the service accepts connections, each step written to api.log, the outcome
// reported in StartupState and by the events "backend-ready" and "startup-error".

#include <chrono>
#include <optional>

#include "framework/app/app_handle.hpp"
#include "src/backend/instance_secrets.hpp"

namespace zelv {

// How long the service is given to accept connections.
struct ReadinessWait {
    int attempts = 120;
    std::chrono::milliseconds pause{500};    // Before each attempt.
    std::chrono::milliseconds timeout{300};  // Of each connection attempt.
};

// The body of the thread; it ends when the outcome is reported.
void start_local_backend(const fw::AppHandle& app, const InstanceSecrets& secrets);

// Waits for 127.0.0.1:8894 to accept a connection: the attempt that connected, or
// none after the last one.
std::optional<int> wait_for_api(const ReadinessWait& wait = {});

}  // namespace zelv
