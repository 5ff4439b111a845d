#include <gtest/gtest.h>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// The shell finds its PostgreSQL programs and schema script in the same places in the
// build tree and in an install. Under /usr, where the programs are too, the links are
// relative, as Debian's policy asks of links within one top-level folder.
TEST(ResourceDirectory, TheBuildTreeAndAnInstallHoldTheProgramsAndTheSchemaScript) {
    const fs::path programs = "/usr/lib/postgresql/15/bin";
    peers::TempDir prefix;
    peers::TempDir staged;
    struct Case {
        fs::path resources;
        fs::path programs_seen_as;
    };
    const Case cases[] = {
        {fs::path(ZELV_BINARY_DIR) / "share/zorvanta-online", programs},
        {prefix.path() / "share/zorvanta-online", programs},
        {staged.path() / "usr/share/zorvanta-online", "../../../../../lib/postgresql/15/bin"},
    };
    // The resource folder's own install script: what `cmake --install` runs for it,
    // without the manifest that the whole install writes into the build tree.
    const std::string script = ZELV_BINARY_DIR "/resources/cmake_install.cmake";
    auto install = peers::run_captured({"cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix.path().string(), "-P", script});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    auto staged_install = peers::run_captured({"cmake", "-DCMAKE_INSTALL_PREFIX=/usr", "-P", script},
                                              {{"DESTDIR", staged.path().string()}});
    ASSERT_EQ(staged_install.exit_code, 0) << staged_install.out << staged_install.err;
    const fs::path source_script = fs::path(ZELV_SOURCE_DIR) / "resources/assets/init-db.sql";
    for (const auto& [resources, programs_seen_as] : cases) {
        SCOPED_TRACE(resources.string());
        for (const char* tool : {"initdb", "pg_ctl", "createdb", "psql"}) {
            const fs::path link = resources / "pgsql/linux/bin" / tool;
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), programs_seen_as / tool);
        }
        EXPECT_EQ(peers::file_content(resources / "assets/init-db.sql"), peers::file_content(source_script));
    }
}

}  // namespace
}  // namespace zelv::offline_test
