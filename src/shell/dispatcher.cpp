#include "src/shell/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include "framework/app/command_task.hpp"
#include "framework/ipc/command_args.hpp"
#include "src/printer/ble_discovery.hpp"
#include "src/printer/discovery_commands.hpp"
#include "src/printer/print_commands.hpp"
#include "src/printer/printer_config_reader.hpp"
#include "src/shell/inline_commands.hpp"
#include "src/updates/save_commands.hpp"
#include "src/updates/update_commands.hpp"

namespace zelv {

namespace {

using CommandBody = void (*)(const fw::AppHandle&, const fw::Invoke&);
// A body that suspends while it waits, instead of holding its worker.
using AwaitedBody = asio::awaitable<void> (*)(fw::Invoke);

enum class RunsOn { MainThread, Task };

struct Command {
    std::string_view name;
    RunsOn runs_on;
    std::variant<CommandBody, AwaitedBody> body;
};

constexpr std::array<Command, 22> commands{{
    {"quit_app", RunsOn::MainThread, quit_app},
    {"get_log_dir", RunsOn::MainThread, get_log_dir},
    {"get_startup_state", RunsOn::MainThread, get_startup_state},
    {"take_pending_reset_token", RunsOn::MainThread, take_pending_reset_token},
    {"get_db_connection_info", RunsOn::MainThread, get_db_connection_info},
    {"restart_after_app_update", RunsOn::MainThread, restart_after_app_update},
    {"start_google_login", RunsOn::MainThread, start_google_login},
    {"start_google_id_login", RunsOn::MainThread, start_google_id_login},
    {"print_test_page", RunsOn::Task, printer::print_test_page},
    {"print_raw_escpos", RunsOn::Task, printer::print_raw_escpos},
    {"print_raw_escpos_mock", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::print_raw_escpos_mock(i); }},
    {"list_serial_ports", RunsOn::Task, [](const fw::AppHandle&, const fw::Invoke& i) { printer::list_serial_ports(i); }},
    {"discover_usb_printers", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::discover_usb_printers(i); }},
    {"discover_system_printers", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::discover_system_printers(i); }},
    {"discover_ble_printers", RunsOn::Task, printer::discover_ble_printers},
    {"discover_network_printers", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::discover_network_printers(i); }},
    {"test_tcp_connection", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::test_tcp_connection(i); }},
    {"write_share_png", RunsOn::Task, write_share_png},
    {"save_backup_file", RunsOn::Task, save_backup_file},
    {"save_dialog_file", RunsOn::Task, save_dialog_file},
    {"check_for_app_update", RunsOn::Task, check_for_app_update},
    {"install_app_update", RunsOn::Task, install_app_update},
}};

constexpr std::string_view command_failed_text = "command `{}` failed: {}";

// The text of an exception that escaped a body.
std::string escaped_text(std::exception_ptr escaped) {
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// Runs the body as a coroutine on the runtime. Each command gets a strand of its own,
// so that its bounded waits and their cancellation never run side by side. A body
// whose exception escapes still answers its call.
void spawn_awaited(const fw::AppHandle& app, fw::Invoke invoke, AwaitedBody body) {
    fw::Invoke answer = invoke;
    asio::co_spawn(asio::make_strand(app.runtime().executor()), body(std::move(invoke)),
                   [answer = std::move(answer)](std::exception_ptr escaped) {
                       if (escaped)
                           fw::reject_with_message(answer, fmt::format(command_failed_text, answer.command,
                                                                       escaped_text(escaped)));
                   });
}

}  // namespace

bool invoke_dispatcher(const fw::AppHandle& app, fw::Invoke& invoke) {
    // Exact and case-sensitive: string_view equality compares the lengths, then the bytes.
    const auto found = std::ranges::find(commands, std::string_view(invoke.command), &Command::name);
    if (found == commands.end())
        return false;
    if (const auto* awaited = std::get_if<AwaitedBody>(&found->body)) {
        spawn_awaited(app, std::move(invoke), *awaited);
        return true;
    }
    const CommandBody body = std::get<CommandBody>(found->body);
    if (found->runs_on == RunsOn::MainThread) {
        body(app, invoke);
        return true;
    }
    fw::spawn_command(app, std::move(invoke), body);
    return true;
}

}  // namespace zelv
