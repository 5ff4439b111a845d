#pragma once
// How far the start of the local backend has come, as the page reads it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace zelv {

// The events that tell the page the start has ended, one way or the other.
inline constexpr std::string_view backend_ready_event = "backend-ready";
inline constexpr std::string_view startup_error_event = "startup-error";

struct StartupPending {};
struct StartupReady {};
struct StartupError {
    std::string stage;  // "postgresql" or "sidecar".
    std::string message;
};

using StartupStatus = std::variant<StartupPending, StartupReady, StartupError>;

// {"status":"pending"}, {"status":"ready"} or {"status":"error","stage":…,"message":…}.
nlohmann::ordered_json startup_status_json(const StartupStatus& status);

// Managed state, one per application. Written by the setup step and the backend
// start thread, read by `get_startup_state`. The lock only guards a pointer copy
// or swap, so nothing that can throw runs while it is held.
class StartupState {
public:
    StartupState();

    StartupStatus get() const;
    void set(StartupStatus status);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const StartupStatus> m_status;
};

}  // namespace zelv
