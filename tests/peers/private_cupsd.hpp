#pragma once
// A CUPS scheduler of the test's own, reached on a Unix socket in a scratch
// directory; the system's spooler is never touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/peers/child_process.hpp"

namespace zelv::peers {

class PrivateCupsd {
public:
    // Writes the configuration into `dir`, starts cupsd and points this process's
    // CUPS clients at it (CUPS_SERVER). Throws when it does not come up.
    explicit PrivateCupsd(const std::filesystem::path& dir);
    // Stops cupsd (it takes about 1.5 s).
    ~PrivateCupsd();

    const std::string& socket_path() const { return m_socket; }

    // A raw queue (no model, no filters) sending to a loopback TCP port, with the
    // description text when one is given.
    void add_raw_queue(const std::string& name, std::uint16_t port, const std::string& description = {}) const;
    // Makes the queue the server's default.
    void set_default(const std::string& name) const;
    // Makes the queue refuse new jobs.
    void reject_jobs(const std::string& name) const;

private:
    std::filesystem::path m_dir;
    std::string m_socket;
    std::optional<ChildProcess> m_cupsd;
};

}  // namespace zelv::peers
