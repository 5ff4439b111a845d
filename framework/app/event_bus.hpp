#pragma once
// Event listeners: native handlers and page callbacks, per event name.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fw {

class EventBus {
public:
    struct PageTarget {
        std::string window_label;
        std::uint64_t callback = 0;  // The page's callback id.
    };
    struct Listener {
        std::uint64_t id = 0;
        std::string event;
        std::function<void(const nlohmann::ordered_json&)> native;  // Empty for page listeners.
        std::optional<PageTarget> page;
    };

    std::uint64_t add_native(std::string event, std::function<void(const nlohmann::ordered_json&)> handler);
    std::uint64_t add_page(std::string event, std::string window_label, std::uint64_t callback);
    void remove(std::uint64_t id);
    // Every listener of the page in the window.
    void remove_page_listeners(std::string_view window_label);
    // The listeners of an event now, copied so that handlers may (un)subscribe freely.
    std::vector<Listener> listeners_of(std::string_view event) const;
    bool has_page_listener(std::string_view event, std::string_view window_label) const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next_id = 1;
    std::vector<Listener> m_listeners;
};

}  // namespace fw
