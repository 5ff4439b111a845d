/*
 * Runs a headless Weston compositor in its own temporary XDG_RUNTIME_DIR and hands clients the
 * environment they need to reach it. `start` takes the appearance of the socket file as readiness.
 * The runtime folder travels with the Weston object, so it outlives the process. `kill` sends
 * SIGKILL, then reaps the process within ten seconds.
 */
#include "tests/peers/weston.hpp"

#include <signal.h>

#include <chrono>

#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

constexpr const char* socket_name = "wayland-test";
constexpr auto ready_timeout = std::chrono::seconds(15);

}  // namespace

fw::Result<Weston> Weston::start() {
    auto runtime_dir = std::make_unique<TempDir>();
    auto process = ChildProcess::start({.argv = {"weston", "--backend=headless-backend.so", "--no-config",
                                                 std::string("--socket=") + socket_name, "--idle-time=0"},
                                        .env = {{"XDG_RUNTIME_DIR", runtime_dir->path().string()}},
                                        .output_file = (*runtime_dir / "weston.log").string()});
    if (!process) {
        return std::move(process).take_failure();
    }
    const auto socket = *runtime_dir / socket_name;
    // Weston makes its socket under the XDG_RUNTIME_DIR given to it; the file's existence is the
    // only readiness sign that is polled.
    if (!wait_until(ready_timeout, [&] { return std::filesystem::exists(socket); })) {
        return fw::fail("Weston did not make its socket in time");
    }
    return Weston(std::move(runtime_dir), std::move(*process));
}

std::map<std::string, std::string> Weston::environment() const {
    return {{"WAYLAND_DISPLAY", socket_name},
            {"XDG_RUNTIME_DIR", m_runtime_dir->path().string()},
            {"GDK_BACKEND", "wayland"},
            {"NO_AT_BRIDGE", "1"}};
}

void Weston::kill() {
    ::kill(m_process.pid(), SIGKILL);
    (void)m_process.wait_for_end(std::chrono::seconds(10));
}

}  // namespace zelv::peers
