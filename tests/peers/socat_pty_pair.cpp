/*
 * Starts socat with two raw, non-echoing pseudo-terminals linked at the device end and the test
 * end, and the constructor returns only once both links exist, so a test can open either path at
 * once. The socat child sits in an optional member and lives as long as the pair. Each read opens
 * the test end anew and gathers bytes with poll until enough came, the deadline passed or a read
 * failed.
 */
#include "tests/peers/socat_pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

constexpr auto deadline_after = std::chrono::seconds(30);

}  // namespace

SocatPtyPair::SocatPtyPair(const std::filesystem::path& dir) : m_dir(dir) {
    const auto a = device_end().string();
    const auto b = test_end().string();
    auto socat = ChildProcess::start({.argv = {"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}});
    if (!socat)
        throw std::runtime_error(socat.error());
    m_socat.emplace(std::move(*socat));
    // socat is a separate process that makes the links after it starts, so without this wait a
    // test could open a path that is not there yet.
    if (!wait_until(deadline_after, [&] { return std::filesystem::exists(a) && std::filesystem::exists(b); }))
        throw std::runtime_error("socat made no pty links");
}

std::vector<std::uint8_t> SocatPtyPair::read_from_test_end(std::size_t count) const {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal; O_NONBLOCK makes
    // read give EAGAIN instead of blocking.
    const int fd = ::open(test_end().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the test end");
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    std::uint8_t buffer[4096];
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd entry{fd, POLLIN, 0};
        // A timeout or failed poll loops back, where the recomputed time left ends the loop once
        // the deadline has passed.
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    ::close(fd);
    // Fewer than count bytes after the deadline, or more, since one read takes up to 4096 bytes.
    return bytes;
}

}  // namespace zelv::peers
