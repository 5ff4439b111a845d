#pragma once
// The shared frame of the build-time generators: check the arguments, generate the
// source text, write it to the output file named last, report a failure in one line.

#include <functional>
#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace tools {

// `inputs` gets the arguments before the output file. Gives the process exit code.
int generator_main(int argc, char** argv, const char* usage, std::size_t input_count,
                   const std::function<fw::Result<std::string>(const std::vector<std::string>& inputs)>& generate);

}  // namespace tools
