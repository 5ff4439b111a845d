/*
 * Reads postmaster.pid line by line: the first line gives the process number and the eighth the
 * status. running_lock_file also checks that the named process works in the data directory.
 */
#include "src/backend/postgres/lock_file.hpp"

#include <charconv>
#include <fstream>
#include <limits>

#include "src/platform/process_folder.hpp"

namespace zelv {

namespace {

// The postmaster's status is the eighth line of its lock file.
constexpr int status_line = 8;

}  // namespace

std::optional<LockFile> read_lock_file(const std::filesystem::path& lock_file) {
    std::ifstream file(lock_file);
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    long long number = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    constexpr long long largest = std::numeric_limits<pid_t>::max();
    // The whole first line must be a number: "123abc", an empty line, zero or a value past the
    // range of pid_t gives none.
    if (error != std::errc{} || end != line.data() + line.size() || number == 0 || number < -largest ||
        number > largest)
        return std::nullopt;
    // A single-user backend writes its number negated.
    LockFile read{.pid = static_cast<pid_t>(number < 0 ? -number : number)};
    // Seven more lines are read, so the line held at the end is the eighth; a file that ends
    // sooner gives the number with an empty status.
    for (int at = 2; at <= status_line; ++at)
        if (!std::getline(file, line))
            return read;
    // Trailing blanks are cut so a padded status still reads "ready"; a line of blanks gives an
    // empty status.
    read.status = line.substr(0, line.find_last_not_of(' ') + 1);
    return read;
}

bool lock_file_says_ready(const std::filesystem::path& lock_file) {
    const auto read = read_lock_file(lock_file);
    return read && read->ready();
}

std::optional<LockFile> running_lock_file(const std::filesystem::path& data_dir) {
    // A postmaster works in its data directory.
    auto read = read_lock_file(data_dir / lock_file_name);
    if (read && platform::process_works_in(read->pid, data_dir))
        return read;
    return std::nullopt;
}

}  // namespace zelv
