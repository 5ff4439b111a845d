#pragma once

#include <string>
#include <variant>

namespace fw::run_event {

// The loop is running, the windows exist and the setup step has returned.
struct Ready {};
// An exit was asked for with this code; the loop ends right after the Exit event.
struct ExitRequested {
    int code = 0;
};
// Last event: the loop ends with this code once the handler returns.
struct Exit {
    int code = 0;
};
// The user asked to close a window and no page listener kept it open.
struct WindowClosing {
    std::string label;
};
// A window's page finished loading.
struct PageLoaded {
    std::string label;
};
// The connection to the display has gone: the program ends, as for an end signal,
// right after this event.
struct DisplayLost {};

}  // namespace fw::run_event

namespace fw {

using RunEvent = std::variant<run_event::Ready, run_event::ExitRequested, run_event::Exit, run_event::WindowClosing,
                              run_event::PageLoaded, run_event::DisplayLost>;

}  // namespace fw
