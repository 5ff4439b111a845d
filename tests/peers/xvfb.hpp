#pragma once
// A private X server for tests that open windows.

#include <map>
#include <string>
#include <vector>

#include "framework/base/result.hpp"
#include "tests/peers/child_process.hpp"

namespace zelv::peers {

class Xvfb {
public:
    // Starts Xvfb on a display number it picks itself and waits until it accepts clients.
    static fw::Result<Xvfb> start();

    const std::string& display() const { return m_display; }
    // DISPLAY, and NO_AT_BRIDGE, which spares GTK the accessibility bus.
    std::map<std::string, std::string> environment() const;
    // Runs xdotool with these arguments on this display, as a person's hands: its output.
    std::string xdotool(std::vector<std::string> args) const;
    // Kills the server under its clients, as a session that ends takes it, and reaps it.
    void kill();

private:
    Xvfb(ChildProcess process, std::string display) : m_process(std::move(process)), m_display(std::move(display)) {}
    ChildProcess m_process;
    std::string m_display;
};

}  // namespace zelv::peers
