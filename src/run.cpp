/*
 * Builds the application with a GTK window backend, whose automation switch comes from the command
 * line, and a context made first on a separate 8 MiB-stack thread, then runs the event loop with a
 * run-event callback that ignores every event. Every exit goes through end_process: a failure
 * before the loop prints its message and cause to stderr and ends with 101, otherwise the loop's
 * returned code is the exit code.
 */
#include "src/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/app/builder.hpp"
#include "framework/runtime/sized_thread.hpp"

namespace zelv {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
    // _Exit skips the flushing that exit would do, so all output streams are flushed first or
    // their pending text is lost.
    std::fflush(nullptr);
    // Worker threads may still be blocked on devices: end without running destructors.
    std::_Exit(code);
}

[[noreturn]] void die(const char* message, const std::string& cause) {
    std::fprintf(stderr, "%s%s\n", message, cause.c_str());
    end_process(101);
}

fw::Context build_context_on_its_own_thread(const ContextBuilder& build_context) {
    auto thread = fw::spawn_sized_thread<fw::Result<fw::Context>>("context-creation", context_stack_size,
                                                                   [&build_context] { return build_context(); });
    if (!thread)
        die("unable to create thread with 8MiB stack: ", thread.error());
    auto context = thread->join();
    if (!context)
        die("the generated application context panicked during creation: ", context.error());
    return std::move(context).value();
}

// Starts at 1 to skip the program path; only an exact argument counts, so "--automation=yes" gives
// No.
fw::AllowAutomation automation_flag(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            return fw::AllowAutomation::Yes;
    return fw::AllowAutomation::No;
}

}  // namespace

void run(int argc, char** argv, const ContextBuilder& build_context) {
    fw::Builder builder;
    // FIXME: the plugins, in this order: single instance, deep links, shell, updater, haptics, log.
    builder.window_backend(fw::make_gtk_backend(automation_flag(argc, argv)));
    auto app = std::move(builder).build(build_context_on_its_own_thread(build_context));
    if (!app)
        die("error while building the application: ", app.error());
    end_process(app->run([](const fw::AppHandle&, const fw::RunEvent&) {}));
}

}  // namespace zelv
