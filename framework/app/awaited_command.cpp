/*
 * Starts a command's coroutine body on a new strand of the runtime's executor, and turns an
 * exception that escapes the body into a refusal of the call.
 */
#include "framework/app/awaited_command.hpp"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

namespace fw {

void spawn_awaited_command(const AppHandle& app, const Invoke& invoke, asio::awaitable<void> body) {
    asio::co_spawn(asio::make_strand(app.runtime().executor()), std::move(body),
                   [invoke](std::exception_ptr escaped) {
                       // A null pointer means the body returned normally, so no refusal is sent.
                       if (!escaped)
                           return;
                       reject_with_message(invoke, fmt::format(command_failed_text, invoke.command,
                                                               escaped_exception_text(escaped)));
                   });
}

}  // namespace fw
