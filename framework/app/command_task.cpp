#include "framework/app/command_task.hpp"

#include <fmt/format.h>

namespace fw {

void spawn_command(const AppHandle& app, Invoke invoke, CommandTask body) {
    // Both closures share the one answer: whichever comes first is the call's answer.
    auto refuse = [invoke](std::string_view what) {
        reject_with_message(invoke, fmt::format(command_failed_text, invoke.command, what));
    };
    app.runtime().spawn_blocking([app, invoke = std::move(invoke), body = std::move(body)] { body(app, invoke); },
                                 std::move(refuse));
}

}  // namespace fw
