/*
 * Keeps a mutex-guarded list of event listeners. Each listener is either a native handler or a
 * page target made of a window label and a callback number, and both kinds take their ids from one
 * counter. Lookups copy the matching entries out under the lock, so callers use them after the
 * lock is released.
 */
#include "framework/app/event_bus.hpp"

#include <algorithm>

namespace fw {

std::uint64_t EventBus::add_native(std::string event, std::function<void(const nlohmann::ordered_json&)> handler) {
    std::lock_guard lock(m_mutex);
    // Ids only increase and are never reused, so a stale id can never remove a newer listener.
    auto id = m_next_id++;
    m_listeners.push_back(Listener{id, std::move(event), std::move(handler), std::nullopt});
    return id;
}

std::uint64_t EventBus::add_page(std::string event, std::string window_label, std::uint64_t callback) {
    std::lock_guard lock(m_mutex);
    auto id = m_next_id++;
    m_listeners.push_back(Listener{id, std::move(event), {}, PageTarget{std::move(window_label), callback}});
    return id;
}

void EventBus::remove(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    // An unknown id removes nothing.
    std::erase_if(m_listeners, [id](const Listener& listener) { return listener.id == id; });
}

void EventBus::remove_page_listeners(std::string_view window_label) {
    std::lock_guard lock(m_mutex);
    // Only page listeners of that window are dropped; native listeners of the same event stay.
    std::erase_if(m_listeners,
                  [&](const Listener& listener) { return listener.page && listener.page->window_label == window_label; });
}

std::vector<EventBus::Listener> EventBus::listeners_of(std::string_view event) const {
    std::lock_guard lock(m_mutex);
    std::vector<Listener> found;
    for (const auto& listener : m_listeners)
        if (listener.event == event)
            found.push_back(listener);
    return found;
}

// True only for a page listener of that window. Native listeners of the event do not count.
bool EventBus::has_page_listener(std::string_view event, std::string_view window_label) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener& listener) {
        return listener.event == event && listener.page && listener.page->window_label == window_label;
    });
}

}  // namespace fw
