/*
 * Turns the start status into the page's JSON, and keeps the current status as a shared pointer to
 * an immutable value so that readers copy it outside the lock.
 */
#include "src/backend/startup_state.hpp"

namespace zelv {

namespace {

struct StatusJson {
    nlohmann::ordered_json operator()(const StartupPending&) const { return {{"status", "pending"}}; }
    nlohmann::ordered_json operator()(const StartupReady&) const { return {{"status", "ready"}}; }
    nlohmann::ordered_json operator()(const StartupError& error) const {
        return {{"status", "error"}, {"stage", error.stage}, {"message", error.message}};
    }
};

}  // namespace

nlohmann::ordered_json startup_status_json(const StartupStatus& status) { return std::visit(StatusJson{}, status); }

StartupState::StartupState() : m_status(std::make_shared<const StartupStatus>(StartupPending{})) {}

// Only the pointer copy is made under the lock; the variant itself is copied after the lock is
// released, from a value that no writer changes.
StartupStatus StartupState::get() const {
    std::shared_ptr<const StartupStatus> current;
    {
        std::lock_guard lock(m_mutex);
        current = m_status;
    }
    return *current;
}

void StartupState::set(StartupStatus status) {
    auto next = std::make_shared<const StartupStatus>(std::move(status));
    // Because next is declared before the guard, it is destroyed after the unlock, so the old
    // status is freed outside the lock.
    std::lock_guard lock(m_mutex);
    m_status.swap(next);
}

}  // namespace zelv
