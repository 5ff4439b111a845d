#include "framework/os/end_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/stderr_line.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/sized_thread.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

namespace {

constexpr int end_signals[] = {SIGTERM, SIGINT, SIGHUP};

constexpr std::string_view cannot_listen_text = "[fw] end signals keep their default action: {}";

// What the handler touches: set before it is installed, and lock-free.
int wake_fd = -1;  // The write end of the watcher's pipe; it never blocks.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Any thread may take the signal: libraries start threads of their own, whose masks the
// framework cannot set, and a mask would be inherited by the programs they start. So the
// handler makes only async-signal-safe calls: the first signal writes one byte for the
// watcher, a later one gets the default action back and raises the signal again, which
// ends the process as soon as the handler returns.
void on_end_signal(int signal) {
    const int saved_errno = errno;
    if (received.fetch_add(1) == 0) {
        const char byte = 1;
        (void)!::write(wake_fd, &byte, 1);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = saved_errno;
}

class Hub {
public:
    static Hub& instance() {
        // Never destroyed: its thread goes on using it while statics are torn down.
        static Hub* hub = new Hub();
        return *hub;
    }

    std::uint64_t add(std::function<void()> on_end) {
        std::lock_guard lock(m_mutex);
        if (m_listeners.empty() && m_broken.empty())
            install();
        const std::uint64_t id = m_next_id++;
        m_listeners.emplace(id, std::move(on_end));
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        // The signals get their earlier action back first: one that comes after this
        // finds no listener left to end the process for it.
        if (m_listeners.size() == 1 && m_listeners.contains(id))
            restore();
        m_listeners.erase(id);
    }

private:
    Hub() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            m_broken = last_os_error_text();
            print_to_stderr(cannot_listen_text, m_broken);
            return;
        }
        m_read.reset(ends[0]);
        m_write.reset(ends[1]);
        // A full pipe already holds the byte the watcher needs.
        ::fcntl(m_write.get(), F_SETFL, O_NONBLOCK);
        wake_fd = m_write.get();
        // The watcher itself takes no signals.
        if (auto started = spawn_signal_free_thread("fw-end-signals", [this] { watch(); }); !started) {
            m_broken = started.error();
            print_to_stderr(cannot_listen_text, m_broken);
        }
    }

    void watch() {
        for (;;) {
            char byte = 0;
            const ssize_t got = ::read(m_read.get(), &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            // Called with the lock held, so that none runs once its listening has gone.
            std::lock_guard lock(m_mutex);
            for (const auto& [id, on_end] : m_listeners)
                on_end();
        }
    }

    void install() {
        received = 0;
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        // The threads that it interrupts go on with their calls.
        action.sa_flags = SA_RESTART;
        for (const int signal : end_signals) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;
            if (::sigaction(signal, &action, &previous) == 0)
                m_installed.push_back({signal, previous});
        }
    }

    void restore() {
        for (const auto& [signal, previous] : m_installed)
            ::sigaction(signal, &previous, nullptr);
        m_installed.clear();
    }

    struct Installed {
        int signal;
        struct sigaction previous;
    };

    std::mutex m_mutex;
    std::map<std::uint64_t, std::function<void()>> m_listeners;
    std::uint64_t m_next_id = 1;
    std::vector<Installed> m_installed;
    UniqueFd m_read;
    UniqueFd m_write;
    std::string m_broken;
};

}  // namespace

EndSignalListening::EndSignalListening(std::function<void()> on_end) : m_id(Hub::instance().add(std::move(on_end))) {}

EndSignalListening::~EndSignalListening() { Hub::instance().remove(m_id); }

}  // namespace fw
