#include "src/backend/child_job.hpp"

namespace zelv {

// The death signal is the kernel's and asks for no resource, so the job always exists
// here; children that the process service starts as members get it from a thread that
// lives as long as the process.
std::optional<ChildJobObject> create_child_job_object() { return ChildJobObject{}; }

}  // namespace zelv
