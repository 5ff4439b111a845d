// Runs the shell's run function with a context builder that the test chooses:
//   run_harness fail    the builder fails
//   run_harness throw   the builder throws
//   run_harness build   the context has settings that a plugin refuses, so the build fails
//   run_harness stack   no room is left for the context thread's 8 MiB stack
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "src/shell/run.hpp"

namespace {

// Leaves the process 1 MiB of address space beyond what it maps now.
void leave_no_room_for_a_large_stack() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "stack")
        leave_no_room_for_a_large_stack();
    zelv::run(argc, argv, [mode]() -> fw::Result<fw::Context> {
        if (mode == "throw")
            throw std::runtime_error("the test builder threw");
        if (mode == "build") {
            fw::Context context;
            context.identifier = "com.zorvanta.run.harness";
            context.plugins = {{"deep-link", {{"desktop", "zorvanta"}}}};
            return context;
        }
        return fw::fail("the test builder refused");
    });
}
