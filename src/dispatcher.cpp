#include "src/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "framework/ipc/command_args.hpp"
#include "src/inline_commands.hpp"
#include "src/not_available.hpp"
#include "src/printer/print_commands.hpp"
#include "src/printer/printer_config_reader.hpp"
#include "src/share.hpp"
#include "src/updater.hpp"

namespace zelv {

namespace {

using CommandBody = void (*)(const fw::AppHandle&, const fw::Invoke&);

enum class RunsOn { MainThread, Task };

struct Command {
    std::string_view name;
    RunsOn runs_on;
    CommandBody body;
};

// FIXME: everything from here to the table stands in for the asynchronous bodies
// that are not built yet. Each reads its arguments as its body will, so that argument
// errors already get their final texts, and then answers that it is not available.
enum class ArgKind { Text, Bool, Port, OptionalPort, PrinterConfig };

struct Arg {
    std::string_view key;
    ArgKind kind;
};

template <class T>
fw::Status status_of(const fw::Result<T>& read) {
    return read ? fw::ok() : fw::fail(read.error());
}

fw::Status read_arg(const fw::Invoke& invoke, const Arg& arg) {
    switch (arg.kind) {
    case ArgKind::Text:
        return status_of(fw::read_text_arg(invoke, arg.key));
    case ArgKind::Bool:
        return status_of(fw::read_bool_arg(invoke, arg.key));
    case ArgKind::Port:
        return status_of(fw::read_port_arg(invoke, arg.key));
    case ArgKind::OptionalPort:
        return status_of(fw::read_optional_port_arg(invoke, arg.key));
    case ArgKind::PrinterConfig:
        return status_of(fw::read_command_arg(invoke, arg.key, printer::read_printer_config));
    }
    return fw::ok();
}

template <const auto& Args>
void unavailable(const fw::AppHandle&, const fw::Invoke& invoke) {
    for (const Arg& arg : std::span(Args))
        if (auto read = read_arg(invoke, arg); !read)
            return fw::reject_with_message(invoke, read.error());
    reject_not_available(invoke);
}

constexpr std::array<Arg, 0> no_args{};
constexpr std::array tcp_args{Arg{"ip", ArgKind::Text}, Arg{"port", ArgKind::Port}};
constexpr std::array network_scan_args{Arg{"subnet", ArgKind::Text}, Arg{"port", ArgKind::OptionalPort}};

constexpr std::array<Command, 22> commands{{
    {"quit_app", RunsOn::MainThread, quit_app},
    {"get_log_dir", RunsOn::MainThread, get_log_dir},
    {"get_startup_state", RunsOn::MainThread, get_startup_state},
    {"take_pending_reset_token", RunsOn::MainThread, take_pending_reset_token},
    {"get_db_connection_info", RunsOn::MainThread, get_db_connection_info},
    {"restart_after_app_update", RunsOn::MainThread, restart_after_app_update},
    {"start_google_login", RunsOn::MainThread, start_google_login},
    {"start_google_id_login", RunsOn::MainThread, start_google_id_login},
    {"print_test_page", RunsOn::Task, [](const fw::AppHandle&, const fw::Invoke& i) { printer::print_test_page(i); }},
    {"print_raw_escpos", RunsOn::Task, [](const fw::AppHandle&, const fw::Invoke& i) { printer::print_raw_escpos(i); }},
    {"print_raw_escpos_mock", RunsOn::Task,
     [](const fw::AppHandle&, const fw::Invoke& i) { printer::print_raw_escpos_mock(i); }},
    {"list_serial_ports", RunsOn::Task, unavailable<no_args>},
    {"discover_usb_printers", RunsOn::Task, unavailable<no_args>},
    {"discover_system_printers", RunsOn::Task, unavailable<no_args>},
    {"discover_ble_printers", RunsOn::Task, unavailable<no_args>},
    {"discover_network_printers", RunsOn::Task, unavailable<network_scan_args>},
    {"test_tcp_connection", RunsOn::Task, unavailable<tcp_args>},
    {"write_share_png", RunsOn::Task, write_share_png},
    {"save_backup_file", RunsOn::Task, save_backup_file},
    {"save_dialog_file", RunsOn::Task, save_dialog_file},
    {"check_for_app_update", RunsOn::Task, check_for_app_update},
    {"install_app_update", RunsOn::Task, install_app_update},
}};

}  // namespace

bool invoke_dispatcher(const fw::AppHandle& app, fw::Invoke& invoke) {
    // Exact and case-sensitive: string_view equality compares the lengths, then the bytes.
    const auto found = std::ranges::find(commands, std::string_view(invoke.command), &Command::name);
    if (found == commands.end())
        return false;
    if (found->runs_on == RunsOn::MainThread) {
        found->body(app, invoke);
        return true;
    }
    app.runtime().spawn([app, invoke = std::move(invoke), body = found->body] { body(app, invoke); });
    return true;
}

}  // namespace zelv
