// Starts `sleep 300` through the child-process service from a thread that ends at once,
// prints the child's process id, and waits to be killed. With the argument "dies" the
// child is to die with this process, with "lives" it is not.

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <thread>

#include "framework/os/child_process.hpp"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const auto dies = std::string_view(argv[1]) == "dies" ? fw::DiesWithParent::Yes : fw::DiesWithParent::No;
    pid_t child_pid = -1;
    std::thread starter([&] {
        auto child = fw::start_child({.program = "sleep", .args = {"300"}, .dies_with_parent = dies});
        if (child)
            child_pid = child->pid();
    });
    starter.join();
    if (child_pid < 0)
        return 1;
    std::printf("%d\n", child_pid);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
