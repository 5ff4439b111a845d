#include "src/backend/startup_state.hpp"

#include <gtest/gtest.h>

namespace zelv {
namespace {

TEST(StartupStatus, JsonHasStatusFirstThenStageThenMessage) {
    EXPECT_EQ(startup_status_json(StartupPending{}).dump(), R"({"status":"pending"})");
    EXPECT_EQ(startup_status_json(StartupReady{}).dump(), R"({"status":"ready"})");
    EXPECT_EQ(startup_status_json(StartupError{"postgresql", "initdb failed: \"x\""}).dump(),
              R"({"status":"error","stage":"postgresql","message":"initdb failed: \"x\""})");
}

TEST(StartupState, StartsPendingAndKeepsTheLastStatus) {
    StartupState state;
    EXPECT_TRUE(std::holds_alternative<StartupPending>(state.get()));
    state.set(StartupError{"sidecar", "spawn failed"});
    const auto status = state.get();
    ASSERT_TRUE(std::holds_alternative<StartupError>(status));
    EXPECT_EQ(std::get<StartupError>(status).stage, "sidecar");
    EXPECT_EQ(std::get<StartupError>(status).message, "spawn failed");
}

}  // namespace
}  // namespace zelv
