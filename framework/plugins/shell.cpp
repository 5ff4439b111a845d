/*
 * Serves the page's "open" command by checking its arguments, then running the opener program with
 * the link on a blocking worker and answering the page once the opener ends. The program-running
 * commands are refused with a fixed message. open_link checks the scheme, starts the child with
 * the link's serialised form as its single argument, waits for it, and turns a signal or an
 * unsuccessful exit into a failure text. The plugin keeps only the opener's name, which it copies
 * into each worker task.
 */
#include "framework/plugins/shell.hpp"

#include <array>
#include <algorithm>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/url.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/child_process.hpp"
#include "framework/plugins/command_refusal.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "shell";
constexpr std::string_view only_links_text = "only http, https, mailto and tel links can be opened";
constexpr std::string_view no_chosen_program_text = "links are opened with the desktop's own handler only";
constexpr std::string_view no_programs_text = "running programs is not allowed";
constexpr std::string_view cannot_start_text = "cannot start {}: {}";
constexpr std::string_view ended_by_signal_text = "{} was ended by signal {}";
constexpr std::string_view could_not_open_text = "{} could not open the link (exit status {})";
// A link whose parsed scheme is not one of these four, such as file, is refused before any program
// starts.
constexpr std::array<std::string_view, 4> openable_schemes = {"http", "https", "mailto", "tel"};

class ShellPlugin final : public Plugin {
public:
    explicit ShellPlugin(std::string opener) : m_opener(std::move(opener)) {}

    std::string_view name() const override { return plugin_name; }

    // Returns true for "open" once it has taken the command; every other command goes to
    // refuse_listed_command, whose answer is returned as is.
    bool invoke(const AppHandle& app, std::string_view command, const Invoke& invoke) override {
        if (command == "open") {
            open(app, invoke);
            return true;
        }
        return refuse_listed_command({"execute", "kill", "spawn", "stdin_write"}, command, invoke, no_programs_text);
    }

private:
    void open(const AppHandle& app, const Invoke& invoke) {
        auto link = read_text_arg(invoke, "path");
        if (!link) {
            reject_with_message(invoke, link.error());
            return;
        }
        // An absent `with` passes; any text given for it is refused just below, so the page can
        // never choose the program.
        auto with = read_optional_command_arg(invoke, "with", json_read::text);
        if (!with) {
            reject_with_message(invoke, with.error());
            return;
        }
        if (*with) {
            reject_with_message(invoke, no_chosen_program_text);
            return;
        }
        // The opener may take a while (it can start a browser): wait where blocking work waits.
        app.runtime().spawn_blocking([invoke, link = std::move(link).value(), opener = m_opener] {
            if (auto opened = open_link(link, opener); opened)
                invoke.resolve(nullptr);
            else
                reject_with_message(invoke, opened.error());
        });
    }

    std::string m_opener;
};

}  // namespace

Status open_link(std::string_view link, const std::string& opener) {
    // Text that does not parse as a URL gets the same refusal as a parsed URL with another scheme.
    auto url = parse_url(link);
    if (!url || std::find(openable_schemes.begin(), openable_schemes.end(), url->scheme()) == openable_schemes.end())
        return fail(std::string(only_links_text));
    // The serialised form goes out: percent-encoded, without spaces or control characters.
    auto child = start_child(
        {.program = opener, .args = {url->href()}, .out = SameAsParent{}, .err = SameAsParent{}});
    if (!child)
        return fail(fmt::format(cannot_start_text, opener, child.error()));
    const auto status = FW_TRY(child->wait());
    // A killed opener reports its signal number; any other unsuccessful end reports its exit
    // status. For example, exit status 3 gives "xdg-open could not open the link (exit status 3)".
    if (status.way == ExitStatus::Way::Killed)
        return fail(fmt::format(ended_by_signal_text, opener, status.number));
    if (!status.success())
        return fail(fmt::format(could_not_open_text, opener, status.number));
    return ok();
}

std::unique_ptr<Plugin> make_shell_plugin(std::string opener) { return std::make_unique<ShellPlugin>(std::move(opener)); }

}  // namespace fw
