#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kill_moments = 20;
const char* const schema_tables = "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'";

// A first launch killed at any moment (before, during and after initdb, the server
// start, createdb and the schema script) leaves what the next start finishes: it
// reaches backend-ready with the database and its whole schema, and the service
// answers. The moments spread evenly over one measured first launch, each shifted by
// a seeded random part of its slot.
TEST(CrashSafety, AFirstLaunchKilledAtAnyMomentIsFinishedByTheNextStart) {
    Clock::duration first_launch{};
    {
        OfflineInstall install;
        const auto started = Clock::now();
        auto shell = install.start();
        ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
        first_launch = Clock::now() - started;
        shell.kill();
    }
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> within_slot(0.0, 1.0);
    for (int moment = 0; moment < kill_moments; ++moment) {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            first_launch * ((moment + within_slot(random)) / kill_moments));
        SCOPED_TRACE("killed after " + std::to_string(delay.count() / 1000) + " ms");
        OfflineInstall install;
        {
            auto shell = install.start();
            std::this_thread::sleep_for(delay);
            shell.kill();
        }
        auto next = install.start();
        auto outcome = next.wait_for_outcome();
        ASSERT_TRUE(outcome) << next.output();
        ASSERT_EQ(outcome->first, "backend-ready") << next.output() << peers::file_content(install.log("postgres.log"));
        EXPECT_EQ(install.query(schema_tables), "accounts,app_meta,transactions\n")
            << peers::file_content(install.log("postgres.log"));
        EXPECT_EQ(health_status(), 200);
        EXPECT_EQ(next.close(), 0);
    }
}

}  // namespace
}  // namespace zelv::offline_test
