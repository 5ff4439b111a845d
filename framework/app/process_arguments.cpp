#include "framework/app/process_arguments.hpp"

#include <fstream>
#include <iterator>

namespace fw {

std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < raw.size();) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace fw

namespace fw {

std::vector<std::string> program_arguments() {
    auto arguments = process_arguments();
    std::erase_if(arguments, [](const std::string& argument) { return argument == automation_flag; });
    return arguments;
}

}  // namespace fw
