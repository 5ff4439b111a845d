#pragma once
// What the lock file of a postmaster (postmaster.pid in its data directory) tells of it.

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace zelv {

inline constexpr std::string_view lock_file_name = "postmaster.pid";

struct LockFile {
    pid_t pid = 0;
    // "starting", "ready", "standby" or "stopping"; empty while the server has not
    // written it yet.
    std::string status;

    // The server accepts connections. Before that, a connection would be refused and
    // logged as FATAL.
    bool ready() const { return status == "ready"; }
};

// None when there is no lock file or its first line holds no process number.
std::optional<LockFile> read_lock_file(const std::filesystem::path& lock_file);

// Whether the lock file of a postmaster says that it accepts connections.
bool lock_file_says_ready(const std::filesystem::path& lock_file);

// The lock file in `data_dir`, when it belongs to a server that still runs there: a
// crash leaves one naming a process that is gone, or after a restart of the machine
// one that another program now has.
std::optional<LockFile> running_lock_file(const std::filesystem::path& data_dir);

}  // namespace zelv
