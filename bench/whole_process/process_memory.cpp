/*
 * Reads memory figures from Linux /proc status files: a field lookup by name, a scan of /proc for
 * processes whose PPid is a given parent, and a recursive sum of VmHWM over a process tree.
 */
#include "bench/whole_process/process_memory.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelv::bench {
namespace {

std::optional<std::string> status_field(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Requires the colon right after the name, so a longer field sharing the prefix does not
        // match; the text after the colon keeps its leading spaces.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return line.substr(field.size() + 1);
    }
    return std::nullopt;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Skips entries that are not process ids, such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        auto ppid = status_field(pid, "PPid");
        if (ppid && std::stol(*ppid) == parent)
            out.push_back(pid);
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> peak_resident_kib(pid_t pid) {
    // std::stoull skips the leading spaces and stops at " kB", so "   123456 kB" gives 123456.
    auto text = status_field(pid, "VmHWM");
    if (!text)
        return std::nullopt;
    // The field reads "   123456 kB".
    return std::stoull(*text);
}

std::uint64_t tree_peak_resident_kib(pid_t pid) {
    // A process that has gone, or exits before its status is read, counts as 0.
    std::uint64_t total = peak_resident_kib(pid).value_or(0);
    for (pid_t child : children_of(pid))
        total += tree_peak_resident_kib(child);
    return total;
}

}  // namespace zelv::bench
