#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/plugins/updater/install_tree.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/update_signing.hpp"

namespace zelv::packaging_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The one package in the packages folder whose name ends so.
fs::path package_ending(std::string_view ending) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(ZELV_PACKAGES_DIR, error))
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(ending))
            found.push_back(entry.path());
    // ctest makes them first (packaging.make_packages), for every test of this program.
    EXPECT_EQ(found.size(), 1u) << "packages ending in " << ending << " in " << ZELV_PACKAGES_DIR << " "
                                << error.message();
    return found.empty() ? fs::path() : found.front();
}

fs::path debian_package() { return package_ending(".deb"); }
fs::path update_archive() { return package_ending(".tar.gz"); }

peers::CapturedRun run(const std::vector<std::string>& argv) {
    auto ran = peers::run_captured(argv, {{"LC_ALL", "C"}}, 600s);
    EXPECT_EQ(ran.exit_code, 0) << argv.front() << ": " << ran.out << ran.err;
    return ran;
}

// The package names in the Debian package's Depends, alternatives included, without versions.
std::set<std::string> depended_on() {
    std::set<std::string> names;
    std::istringstream field(run({"dpkg-deb", "--field", debian_package().string(), "Depends"}).out);
    for (std::string item; std::getline(field, item, ',');) {
        std::istringstream alternatives(item);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            std::istringstream words(alternative);
            std::string name;
            words >> name;
            names.insert(name.substr(0, name.find(':')));
        }
    }
    return names;
}

// The package that owns a file of this system; empty when none does.
std::string owner_of(const fs::path& file) {
    auto search = peers::run_captured({"dpkg-query", "--search", file.string()}, {{"LC_ALL", "C"}});
    if (search.exit_code != 0)
        return {};
    const std::string line = search.out.substr(0, search.out.find('\n'));
    return line.substr(0, line.find_first_of(":,"));
}

// A package's files as they lie on this machine now, and where an installation puts
// them: the Debian package under /, the update archive in a per-user install tree.
struct Package {
    std::string name;
    std::unique_ptr<peers::TempDir> dir = std::make_unique<peers::TempDir>();
    fs::path files;
    fs::path installed_at;
};

Package unpacked_debian_package() {
    Package package{.name = "the Debian package"};
    package.files = *package.dir / "root";
    package.installed_at = "/";
    run({"dpkg-deb", "--extract", debian_package().string(), package.files.string()});
    return package;
}

// An earlier release in a folder of the user's own, replaced by the archive as the
// in-app updater replaces it.
Package installed_update_archive() {
    Package package{.name = "the update archive"};
    package.files = package.installed_at = *package.dir / "zorvanta-online";
    peers::write_tree(package.files, {{std::string(fw::install_tree_mark), "earlier release"},
                                      {"bin/zorvanta-online", "earlier shell"}});
    const std::string bytes = peers::file_content(update_archive());
    auto installed = peers::install_package(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                         package.files);
    EXPECT_TRUE(installed) << installed.error();
    return package;
}

std::vector<Package> both_packages() {
    std::vector<Package> packages;
    packages.push_back(unpacked_debian_package());
    packages.push_back(installed_update_archive());
    return packages;
}

std::vector<fs::path> entries_of(const fs::path& root, fs::file_type type) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.symlink_status().type() == type)
            found.push_back(entry.path());
    return found;
}

// Warnings too: relative links under /usr and the manual pages are Debian's "should".
// The hardening tags are only informational, and count all the same.
TEST(Packages, LintianFindsNoErrorWarningOrMissingHardeningInTheDebianPackage) {
    const auto lintian = peers::run_captured(
        {"lintian", "--display-info", "--tag-display-limit", "0", debian_package().string()}, {{"LC_ALL", "C"}}, 600s);
    std::string found;
    std::istringstream lines(lintian.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("E: ") || line.starts_with("W: ") || line.contains(": hardening-"))
            found += line + "\n";
    EXPECT_EQ(found, "");
    EXPECT_EQ(lintian.exit_code, 0) << lintian.err;
}

// An installed link leads to a file of the package itself or to one of a package that
// the Debian package pulls in; the link is read as it lies where the package installs it.
TEST(Packages, EveryLinkLeadsToAFileOfAPackageTheDebianPackageDependsOn) {
    const auto depends = depended_on();
    for (const auto& package : both_packages()) {
        const auto links = entries_of(package.files, fs::file_type::symlink);
        EXPECT_GE(links.size(), 4u) << package.name << ": the PostgreSQL programs' links";
        for (const auto& link : links) {
            const fs::path installed = package.installed_at / link.lexically_relative(package.files);
            const fs::path target = (installed.parent_path() / fs::read_symlink(link)).lexically_normal();
            const fs::path within = target.lexically_relative(package.installed_at);
            if (!within.empty() && *within.begin() != ".." && fs::exists(fs::symlink_status(package.files / within)))
                continue;
            const std::string owner = owner_of(target);
            EXPECT_TRUE(depends.contains(owner))
                << package.name << ": " << installed << " -> " << target << " is "
                << (owner.empty() ? "a file of no package" : "a file of " + owner + ", which Depends does not name");
        }
    }
}

// What the program reaches by name or path rather than through a library, which
// dpkg-shlibdeps cannot see, comes from a package that Depends names, so that an install
// without recommends has it too.
TEST(Packages, TheDebianPackageDependsOnWhatTheProgramReachesOutsideItsLibraries) {
    const auto depends = depended_on();
    const struct {
        std::string_view what;
        fs::path file;
    } reached[] = {
        {"the opener of links", "/usr/bin/xdg-open"},
        {"the certificates of the CA bundle that libcurl checks HTTPS peers against", "/usr/share/ca-certificates"},
    };
    for (const auto& [what, file] : reached) {
        const std::string owner = owner_of(file);
        EXPECT_TRUE(depends.contains(owner))
            << what << ", " << file << ", is " << (owner.empty() ? "a file of no package" : "a file of " + owner)
            << ", which Depends does not name";
    }
}

// The ELF files of a package: zorvanta-online and zelv-api.
std::vector<fs::path> programs_of(const Package& package) {
    std::vector<fs::path> programs;
    for (const auto& file : entries_of(package.files, fs::file_type::regular))
        if (peers::file_content(file).starts_with("\x7f"
                                                  "ELF"))
            programs.push_back(file);
    EXPECT_EQ(programs.size(), 2u) << package.name << ": zorvanta-online and zelv-api";
    return programs;
}

TEST(Packages, ShipTheProgramsWithoutSymbols) {
    for (const auto& package : both_packages()) {
        for (const auto& file : programs_of(package)) {
            const std::string sections = run({"readelf", "--section-headers", "--wide", file.string()}).out;
            EXPECT_FALSE(sections.contains(" .symtab ")) << package.name << ": " << file << " has its symbol table";
            EXPECT_FALSE(sections.contains(" .debug_")) << package.name << ": " << file << " has debug information";
        }
    }
}

// As Debian builds a package with hardening=+all: relocations read-only once bound,
// all of them at start (BIND_NOW), a stack protector, and calls that glibc checks
// against the size of their buffer (the `__…_chk` functions).
TEST(Packages, ShipHardenedPrograms) {
    const std::regex fortified(R"( __\w+_chk@)");
    for (const auto& package : both_packages()) {
        for (const auto& file : programs_of(package)) {
            const std::string headers = run({"readelf", "--program-headers", "--dynamic", "--wide", file.string()}).out;
            EXPECT_TRUE(headers.contains("GNU_RELRO")) << package.name << ": " << file << " has no RELRO";
            EXPECT_TRUE(headers.contains("BIND_NOW")) << package.name << ": " << file << " binds lazily";
            const std::string symbols = run({"readelf", "--dyn-syms", "--wide", file.string()}).out;
            EXPECT_TRUE(symbols.contains(" __stack_chk_fail@"))
                << package.name << ": " << file << " has no stack protector";
            EXPECT_TRUE(std::regex_search(symbols, fortified))
                << package.name << ": " << file << " calls no fortified function";
        }
    }
}

// The PostgreSQL programs are reached through the links of the replaced tree, wherever
// the user keeps it.
TEST(Packages, TheUpdateArchiveIsAnInstallTreeThatReplacesAnEarlierOne) {
    const auto package = installed_update_archive();
    EXPECT_TRUE(fs::is_regular_file(package.files / fw::install_tree_mark));
    for (const char* program : {"bin/zorvanta-online", "bin/zelv-api"})
        EXPECT_EQ(fs::status(package.files / program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec)
            << program;
    for (const char* tool : {"initdb", "pg_ctl", "createdb", "psql"}) {
        const auto version =
            run({(package.files / "share/zorvanta-online/pgsql/linux/bin" / tool).string(), "--version"}).out;
        EXPECT_NE(version.find("PostgreSQL"), std::string::npos) << tool << ": " << version;
    }
}

}  // namespace
}  // namespace zelv::packaging_test
