// Replays kept fuzz inputs through a harness without libFuzzer, so that every build
// (GCC, the sanitizers) checks the corpus as a regression test. Arguments are files
// or folders of files; a harness that finds a fault aborts, which fails the run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(root, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
                if (!entry.is_regular_file())
                    continue;
                if (!replay_file(entry.path())) {
                    std::fprintf(stderr, "cannot read %s\n", entry.path().c_str());
                    return 1;
                }
                ++replayed;
            }
        } else if (replay_file(root)) {
            ++replayed;
        } else {
            std::fprintf(stderr, "cannot read %s\n", root.c_str());
            return 1;
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", root.c_str(), error.message().c_str());
            return 1;
        }
    }
    // An empty corpus proves nothing: say so rather than pass quietly.
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs replayed\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
