#pragma once
// A private Wayland compositor for tests that open windows: Weston's headless backend.

#include <map>
#include <memory>
#include <string>

#include "framework/base/result.hpp"
#include "tests/peers/child_process.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::peers {

class Weston {
public:
    // Starts Weston with its socket in a runtime folder of its own and waits for the socket.
    static fw::Result<Weston> start();

    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR, GDK_BACKEND for Wayland alone, and
    // NO_AT_BRIDGE, which spares GTK the accessibility bus.
    std::map<std::string, std::string> environment() const;
    // Kills the compositor under its clients, as a session that ends takes it, and reaps it.
    void kill();

private:
    Weston(std::unique_ptr<TempDir> runtime_dir, ChildProcess process)
        : m_runtime_dir(std::move(runtime_dir)), m_process(std::move(process)) {}
    std::unique_ptr<TempDir> m_runtime_dir;  // Outlives the compositor, which is stopped first.
    ChildProcess m_process;
};

}  // namespace zelv::peers
