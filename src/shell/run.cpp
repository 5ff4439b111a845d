#include "src/shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "framework/app/builder.hpp"
#include "framework/app/process_arguments.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/base/url.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/haptics.hpp"
#include "framework/plugins/log.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/plugins/updater_plugin.hpp"
#include "framework/runtime/runtime.hpp"
#include "framework/os/sized_thread.hpp"
#include "src/backend/exit_handling.hpp"
#include "src/shell/deep_link.hpp"
#include "src/shell/dispatcher.hpp"
#include "src/shell/setup.hpp"

namespace zelv {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    // Threads of the pool for blocking work may still be blocked on devices: end
    // without running destructors.
    std::_Exit(code);
}

[[noreturn]] void die(const char* message, const std::string& cause) {
    fw::print_to_stderr("{}{}", message, cause);
    end_process(101);
}

// A builder that throws has failed like one that returns its failure; the throw is
// caught on its own thread, where it would otherwise end the process unannounced.
fw::Result<fw::Context> build_context_catching(const ContextBuilder& build_context) {
    try {
        return build_context();
    } catch (...) {
        return fw::fail(fw::escaped_exception_text(std::current_exception()));
    }
}

fw::Context build_context_on_its_own_thread(const ContextBuilder& build_context) {
    auto thread = fw::spawn_sized_thread<fw::Result<fw::Context>>(
        "context-creation", context_stack_size, [&build_context] { return build_context_catching(build_context); });
    if (!thread)
        die("unable to create thread with 8MiB stack: ", thread.error());
    auto context = thread->join();
    if (!context)
        die("the generated application context panicked during creation: ", context.error());
    return std::move(context).value();
}

fw::AllowAutomation automation_flag(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == fw::automation_flag)
            return fw::AllowAutomation::Yes;
    return fw::AllowAutomation::No;
}

// What the setup step asks of the deep-link plugin.
DeepLinkService deep_link_service(const fw::AppHandle& app) {
    return {
        .current_urls = [app] { return fw::deep_link_current_urls(app); },
        .register_scheme = [app](std::string_view scheme) { return fw::register_url_scheme(app, scheme); },
    };
}

}  // namespace

std::vector<std::unique_ptr<fw::Plugin>> shell_plugins() {
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    // The single-instance plugin comes first: a second start hands over before any
    // other plugin has done anything.
    plugins.push_back(fw::make_single_instance_plugin(on_second_instance));
    plugins.push_back(fw::make_deep_link_plugin());
    plugins.push_back(fw::make_shell_plugin());
    plugins.push_back(fw::make_updater_plugin());
    plugins.push_back(fw::make_haptics_plugin());
    plugins.push_back(fw::make_log_plugin({fw::LogTarget::Stdout, fw::LogTarget::LogDir, fw::LogTarget::Webview}));
    return plugins;
}

void run(int argc, char** argv, const ContextBuilder& build_context) {
    fw::Builder builder;
    for (auto& plugin : shell_plugins())
        builder.plugin(std::move(plugin));
    builder.setup([](const fw::AppHandle& app) { return setup_app(app, deep_link_service(app)); })
        .invoke_handler(invoke_dispatcher)
        .window_backend(fw::make_gtk_backend(automation_flag(argc, argv)));
    auto app = std::move(builder).build(build_context_on_its_own_thread(build_context));
    if (!app)
        die("error while building the application: ", app.error());
    end_process(app->run(on_run_event));
}

}  // namespace zelv
