#pragma once
// Loopback TCP peers that stand in for network printers.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zelv::peers {

// Listens on a loopback address (127.0.0.1 unless told) at a free port, accepts
// connections one at a time, the given number of them, and reads every byte of each
// until the peer closes it.
class CaptureListener {
public:
    explicit CaptureListener(int connections = 1, const std::string& address = "127.0.0.1");
    CaptureListener(const CaptureListener&) = delete;
    CaptureListener& operator=(const CaptureListener&) = delete;
    ~CaptureListener();

    std::uint16_t port() const { return m_port; }
    // Waits for the connections to end (at most 30 s, so a broken test fails instead
    // of hanging) and gives what arrived, in the order the connections came; empty
    // when no one connected.
    std::vector<std::uint8_t> received();

private:
    void capture();

    int m_connections = 1;
    int m_listen_fd = -1;
    int m_stop_pipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::vector<std::uint8_t> m_bytes;
    std::thread m_thread;
};

// Listens on 127.0.0.1 at a free port with a tiny receive buffer and never accepts
// or reads, so a sender's data backs up until its send blocks.
class StalledListener {
public:
    StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    ~StalledListener();

    std::uint16_t port() const { return m_port; }

private:
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
};

// Listens on a loopback address at a free port with a tiny receive buffer, and reads
// nothing until told: a send far larger than the kernel buffers blocks meanwhile.
class HeldListener {
public:
    explicit HeldListener(const std::string& address);
    HeldListener(const HeldListener&) = delete;
    HeldListener& operator=(const HeldListener&) = delete;
    ~HeldListener();

    std::uint16_t port() const { return m_port; }
    // How many connections have come so far.
    int connections();
    // Reads `count` connections to their ends, one after another in the order they came
    // (waiting at most 30 s for them), and gives what they sent.
    std::vector<std::uint8_t> release_and_receive(int count);

private:
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_held;  // Accepted, not yet read.
};

// A loopback port with nothing listening on it (bound, never listened, so no one
// else takes it while the test runs).
class ClosedPort {
public:
    ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort();

    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Listens on a loopback address (any of 127.0.0.0/8, or ::1) at the given port, or
// a free one for 0, and never accepts: connections wait in its queue to be counted.
class CountingListener {
public:
    explicit CountingListener(const std::string& address, std::uint16_t port = 0);
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;
    ~CountingListener();

    std::uint16_t port() const { return m_port; }
    // How many connections have arrived since the last call.
    int take_connections();

private:
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
};

// Listens on a loopback address at the given port, or a free one for 0, with its
// accept queue kept full: a connect to it is neither accepted nor refused, it hangs.
class FullBacklogListener {
public:
    explicit FullBacklogListener(const std::string& address, std::uint16_t port = 0);
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    ~FullBacklogListener();

    std::uint16_t port() const { return m_port; }

private:
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_queued;  // The connections that fill the queue.
};

}  // namespace zelv::peers
