#pragma once
// A helper program that a test starts and always stops.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_peers {

class PeerProcess {
public:
    // Starts `argv[0]` (looked up on PATH) with the test's environment plus `extra_env`
    // ("NAME=value" entries). Throws when it cannot start.
    explicit PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess();

    // Sends SIGTERM and waits; after `grace_ms` without exit, SIGKILL.
    void stop(int grace_ms = 5000);
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Runs a program to its end; its exit status (-1 when it did not exit normally).
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

}  // namespace test_peers
