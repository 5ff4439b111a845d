#pragma once
// The signals that ask a program to end: SIGTERM (a logout, `kill`, a service manager),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal has gone).

#include <cstdint>
#include <functional>

namespace fw {

// While one of these lives, the first of those signals calls its `on_end`, on a thread
// of the framework's own and never in the signal handler; any further one ends the
// process at once, by the signal's default action. Several may live at a time (tests run
// several applications in one process): the first signal calls each of them. When the
// last one goes, the signals get back the dispositions they had before.
//
// A signal that the process was started with ignored (`nohup` ignores SIGHUP) stays
// ignored: whoever started it so wants it to live on.
class EndSignalListening {
public:
    explicit EndSignalListening(std::function<void()> on_end);
    // Once it returns, `on_end` is not running and is not called again.
    ~EndSignalListening();
    EndSignalListening(const EndSignalListening&) = delete;
    EndSignalListening& operator=(const EndSignalListening&) = delete;

private:
    std::uint64_t m_id = 0;
};

}  // namespace fw
