/*
 * Checks the shell's run entry point by launching the separate harness binary in each failing mode
 * and comparing the child's exit code, standard error and standard output, and checks the plugins
 * the shell installs by building an application from them in-process over a headless window
 * backend. Every failure case expects exit code 101, one error line and nothing on standard
 * output.
 */
#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "framework/plugins/log.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "src/context/embedded_assets.hpp"
#include "src/context/generated_context.hpp"
#include "src/shell/run.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"

namespace {

// The path joins the build directory macro with a relative path at compile time, so the harness is
// found only where the build puts it.
std::string harness() { return ZELV_BINARY_DIR "/tests/run/run_harness"; }


// Failing and throwing are the same failure of the builder.
TEST(RunFailures, AFailingContextBuilderPrintsOneLineAndExits101) {
    const struct {
        const char* mode;
        const char* line;
    } cases[] = {
        {"fail", "the generated application context panicked during creation: the test builder refused\n"},
        {"throw", "the generated application context panicked during creation: the test builder threw\n"},
    };
    // Each mode runs in its own child process, and the mode is streamed into every expectation to
    // name the failing case.
    for (const auto& c : cases) {
        auto run = zelv::peers::run_captured({harness(), c.mode});
        EXPECT_EQ(run.exit_code, 101) << c.mode;
        EXPECT_EQ(run.err, c.line) << c.mode;
        EXPECT_EQ(run.out, "") << c.mode;
    }
}

TEST(RunFailures, AFailedBuildPrintsOneLineAndExits101) {
    auto run = zelv::peers::run_captured({harness(), "build"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, "error while building the application: plugin `deep-link` failed to set up: deep-link "
                       "settings: `desktop.schemes` must be an array of URL schemes\n");
    EXPECT_EQ(run.out, "");
}

TEST(RunPlugins, SingleInstanceFirstAndTheLogWithItsThreeTargetsInOrder) {
    zelv::peers::TempDir dir;
    // Points the state home into the temporary directory, so anything the plugins keep there stays
    // out of the user's own.
    zelv::peers::ScopedEnv state_home("XDG_STATE_HOME", (dir / "state").string());
    auto plugins = zelv::shell_plugins();
    std::vector<std::string_view> names;
    fw::Builder builder;
    builder.window_backend(std::make_unique<fw::HeadlessBackend>());
    // The name is read before the plugin is moved into the builder.
    for (auto& plugin : plugins) {
        names.push_back(plugin->name());
        builder.plugin(std::move(plugin));
    }
    // The comparison fixes the order of the plugins, not only which ones are present.
    EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "deep-link", "shell", "updater", "haptics", "log"}));
    // The product's own context, under an identifier of the test's.
    auto context = zelv::generated_context(zelv::embedded_asset_table());
    ASSERT_TRUE(context) << context.error();
    context->identifier = "com.zorvanta.run.test";
    // Building consumes both the builder and the context; on failure the error text is shown.
    auto app = std::move(builder).build(std::move(context).value());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(fw::log_targets(app->handle()),
              (std::vector<fw::LogTarget>{fw::LogTarget::Stdout, fw::LogTarget::LogDir, fw::LogTarget::Webview}));
}

TEST(RunFailures, NoRoomForTheContextThreadStops) {
    auto run = zelv::peers::run_captured({harness(), "stack"});
    EXPECT_EQ(run.exit_code, 101);
    // A find from position 0 tests that the text starts with the prefix; only the presence of the
    // system error part is checked, not its wording.
    EXPECT_EQ(run.err.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("(os error "), std::string::npos) << run.err;
}

}  // namespace
