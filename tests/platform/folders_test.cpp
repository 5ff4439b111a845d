/*
 * Checks resolve_temp_dir: a set TMPDIR is used as it stands, and an empty or unset TMPDIR falls
 * back to /tmp.
 */
#include "src/platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelv::platform {
namespace {

TEST(ResolveTempDir, TmpdirElseTmp) {
    setenv("TMPDIR", "/var/tmp/zelv", 1);
    EXPECT_EQ(resolve_temp_dir(), "/var/tmp/zelv");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(resolve_temp_dir(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(resolve_temp_dir(), "/tmp");
}

}  // namespace
}  // namespace zelv::platform
