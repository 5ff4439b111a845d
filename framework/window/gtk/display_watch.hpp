#pragma once
// Takes the news that the connection to the display has gone, X11 or Wayland, before
// GDK does: GDK ends the process at once, from inside whatever call met the broken
// connection, so that the program's own exit never runs.

#include <functional>

namespace fw::gtk {

// Called once, on the main thread, from the main loop. On Wayland GDK ends the process
// on the loop's next turn, so the call has to end the loop before it returns.
using DisplayGone = std::function<void()>;

// While one lives, `gone` is called when the display has gone. Main thread, once GDK has
// opened the default display.
class DisplayWatch {
public:
    explicit DisplayWatch(DisplayGone gone);
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;
};

}  // namespace fw::gtk
