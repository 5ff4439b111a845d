#include <gtest/gtest.h>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// The shell finds its PostgreSQL programs and schema script in the same places in the
// build tree and in an install.
TEST(ResourceDirectory, TheBuildTreeAndAnInstallHoldTheProgramsAndTheSchemaScript) {
    peers::TempDir prefix;
    // The resource folder's own install script: what `cmake --install` runs for it,
    // without the manifest that the whole install writes into the build tree.
    auto install = peers::run_captured({"cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix.path().string(), "-P",
                                        ZELV_BINARY_DIR "/resources/cmake_install.cmake"});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    const fs::path source_script = fs::path(ZELV_SOURCE_DIR) / "resources/assets/init-db.sql";
    for (const fs::path& resources : {fs::path(ZELV_BINARY_DIR) / "share/zorvanta-online",
                                      prefix.path() / "share/zorvanta-online"}) {
        SCOPED_TRACE(resources.string());
        for (const char* tool : {"initdb", "pg_ctl", "createdb", "psql"}) {
            const fs::path link = resources / "pgsql/linux/bin" / tool;
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), fs::path("/usr/lib/postgresql/15/bin") / tool);
        }
        EXPECT_EQ(peers::file_content(resources / "assets/init-db.sql"), peers::file_content(source_script));
    }
}

}  // namespace
}  // namespace zelv::offline_test
