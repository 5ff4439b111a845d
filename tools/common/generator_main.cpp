/*
 * Shared main for the generators: checks the argument count, passes the inputs to the generator
 * callback and writes its text to the last argument, turning any failure into a message on stderr.
 */
#include "tools/common/generator_main.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tools {

namespace {

fw::Status write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Checked after close so a failed open, write or flush is caught.
    if (!out)
        return fw::fail("cannot write " + file.string());
    return fw::ok();
}

}  // namespace

int generator_main(int argc, char** argv, const char* usage, std::size_t input_count,
                   const std::function<fw::Result<std::string>(const std::vector<std::string>& inputs)>& generate) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    // With two inputs argc must be 4: program, two inputs, output; a mismatch exits with 2.
    if (argc < 1 || static_cast<std::size_t>(argc) != input_count + 2) {
        std::fprintf(stderr, "usage: %s %s\n", name.c_str(), usage);
        return 2;
    }
    const std::vector<std::string> inputs(argv + 1, argv + 1 + input_count);
    auto source = generate(inputs);
    // Writes only when generation succeeds, so a failure leaves an existing output untouched;
    // failures exit with 1.
    fw::Status written = source ? write_file(argv[argc - 1], *source) : std::move(source).take_failure();
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), written.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace tools
