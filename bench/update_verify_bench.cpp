// Verification of a 100 MiB update package: the updater's minisign check (the key id,
// the BLAKE2b-512 prehash, both Ed25519 signatures) of the package file, as the
// download leaves it beside the install tree (read from the page cache, piece by
// piece), beside `minisign -V` on the same files in the same run, which reads the
// package the same way and includes starting its process. Wall-clock time, since
// minisign's work is done in a child process.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/plugins/updater/minisign.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t package_size = 100u << 20;

// Runs a program to its end with its output dropped; its exit status.
int run(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A signed package in a folder of its own, made once for both benchmarks.
struct SignedPackage {
    SignedPackage() {
        char pattern[] = "/tmp/update-verify-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::vector<char> bytes(package_size);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            auto word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        std::ofstream(package(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (run({"minisign", "-G", "-W", "-p", key().string(), "-s", (dir / "key.sec").string()}) != 0 ||
            run({"minisign", "-S", "-s", (dir / "key.sec").string(), "-m", package().string(), "-x",
                 signature().string()}) != 0) {
            std::fprintf(stderr, "minisign could not make the signed package\n");
            std::exit(1);
        }
    }
    ~SignedPackage() { fs::remove_all(dir); }
    fs::path package() const { return dir / "package.tar.gz"; }
    fs::path key() const { return dir / "key.pub"; }
    fs::path signature() const { return dir / "package.tar.gz.minisig"; }
    fs::path dir;
};

const SignedPackage& signed_package() {
    static const SignedPackage made;
    return made;
}

void BM_UpdaterVerify(benchmark::State& state) {
    const auto& files = signed_package();
    const auto key = fw::minisign::read_public_key(read_file(files.key())).value();
    const auto signature = fw::minisign::read_signature(read_file(files.signature())).value();
    // The updater verifies the package as the download left it: in its file.
    for (auto _ : state) {
        auto verified = fw::minisign::verify_file(key, signature, files.package());
        if (!verified)
            state.SkipWithError(verified.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}
BENCHMARK(BM_UpdaterVerify)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_MinisignV(benchmark::State& state) {
    const auto& files = signed_package();
    for (auto _ : state)
        if (run({"minisign", "-V", "-q", "-p", files.key().string(), "-m", files.package().string(), "-x",
                 files.signature().string()}) != 0)
            state.SkipWithError("minisign -V refused the package");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}
BENCHMARK(BM_MinisignV)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
