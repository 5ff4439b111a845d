/*
 * Strips every exact occurrence of the framework's automation flag from the process's command
 * line.
 */
#include "framework/app/process_arguments.hpp"

namespace fw {

std::vector<std::string> program_arguments() {
    auto arguments = process_arguments();
    std::erase_if(arguments, [](const std::string& argument) { return argument == automation_flag; });
    return arguments;
}

}  // namespace fw
