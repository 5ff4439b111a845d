#pragma once
// The job that ends the shell's children with the shell: the API service is started
// as a member and is killed when the shell's process ends in any way, SIGKILL
// included. PostgreSQL is deliberately not a member: the next start reuses it.

#include <optional>

#include "framework/os/child_process.hpp"

namespace zelv {

// Managed state, registered by the setup step in every mode when the job exists.
struct ChildJobObject {
    // How a member is started: the kernel sends it SIGKILL when the shell ends.
    fw::DiesWithParent membership = fw::DiesWithParent::Yes;
};

std::optional<ChildJobObject> create_child_job_object();

}  // namespace zelv
