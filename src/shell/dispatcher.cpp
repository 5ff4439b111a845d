/*
 * Maps the page's command names to their bodies through one fixed table and decides how each runs.
 * invoke_dispatcher searches the table: an awaited body is started as a coroutine, a plain body
 * marked MainThread is called at once on the caller's thread, and any other plain body is handed
 * to the runtime as a task along with the moved invoke. Unknown names return false and touch
 * nothing.
 */
#include "src/shell/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "framework/app/awaited_command.hpp"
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

// A body that runs to its end once called: on the main thread, or as a task on the
// runtime's pool for blocking work, since it may block.
using CommandBody = void (*)(const fw::AppHandle&, const fw::Invoke&);
// A body that suspends while it waits, instead of holding its worker.
using AwaitedBody = asio::awaitable<void> (*)(fw::AppHandle, fw::Invoke);

enum class RunsOn { MainThread, Task };

struct Command {
    std::string_view name;
    RunsOn runs_on;
    std::variant<CommandBody, AwaitedBody> body;
};

// The size must equal the number of entries: extra slots would be value-initialised with an empty
// name and a null body. Each captureless lambda converts to the pointer type its signature
// matches, and that choice selects the variant alternative.
constexpr std::array<Command, 22> commands{{
    {"quit_app", RunsOn::MainThread, quit_app},
    {"get_log_dir", RunsOn::MainThread, get_log_dir},
    {"get_startup_state", RunsOn::MainThread, get_startup_state},
    {"take_pending_reset_token", RunsOn::MainThread, take_pending_reset_token},
    {"get_db_connection_info", RunsOn::MainThread, get_db_connection_info},
    {"restart_after_app_update", RunsOn::MainThread, restart_after_app_update},
    {"start_google_login", RunsOn::MainThread, start_google_login},
    {"start_google_id_login", RunsOn::MainThread, start_google_id_login},
    {"print_test_page", RunsOn::Task,
     [](fw::AppHandle, fw::Invoke i) { return printer::print_test_page(std::move(i)); }},
    {"print_raw_escpos", RunsOn::Task,
     [](fw::AppHandle, fw::Invoke i) { return printer::print_raw_escpos(std::move(i)); }},
    {"print_raw_escpos_mock", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::print_raw_escpos_mock(i); }},
    {"list_serial_ports", RunsOn::Task, [](const fw::AppHandle&, const fw::Invoke& i) { printer::list_serial_ports(i); }},
    {"discover_usb_printers", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::discover_usb_printers(i); }},
    {"discover_system_printers", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::discover_system_printers(i); }},
    {"discover_ble_printers", RunsOn::Task,
     [](fw::AppHandle, fw::Invoke i) { return printer::discover_ble_printers(std::move(i)); }},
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

}  // namespace

// Linear search over the 22 names; a name not in the table, including an empty one, ends with
// false.
bool invoke_dispatcher(const fw::AppHandle& app, fw::Invoke& invoke) {
    // Exact and case-sensitive: string_view equality compares the lengths, then the bytes.
    const auto found = std::ranges::find(commands, std::string_view(invoke.command), &Command::name);
    if (found == commands.end())
        return false;
    // For awaited bodies runs_on is never read, even though their entries say Task.
    if (const auto* awaited = std::get_if<AwaitedBody>(&found->body)) {
        // The coroutine receives copies of app and invoke through its by-value parameters, so
        // invoke itself is not moved here.
        fw::spawn_awaited_command(app, invoke, (*awaited)(app, invoke));
        return true;
    }
    // The body is not awaited, so the variant holds a CommandBody and get cannot throw.
    const CommandBody body = std::get<CommandBody>(found->body);
    if (found->runs_on == RunsOn::MainThread) {
        // Runs to its end before the dispatcher returns; the body answers the call itself.
        body(app, invoke);
        return true;
    }
    // The task takes the invoke by move, so the caller's object is moved-from once true is
    // returned.
    fw::spawn_command(app, std::move(invoke), body);
    return true;
}

}  // namespace zelv
