#pragma once
// One running instance per user and application identifier. A second start hands
// its arguments and working directory to the running instance and ends with exit
// code 0 before any window exists; the running instance gets them on its main thread.
//
// The endpoint is an abstract Unix socket (it vanishes with its process, so a crash
// leaves nothing behind) named after the identifier and the user id. Every descriptor
// is close-on-exec, so a restart of the running instance frees the endpoint for the
// new image instead of finding it taken.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"

namespace fw {

using SecondInstanceCallback =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback);

// The endpoint's name in the abstract namespace, without the leading NUL byte.
Result<std::string> single_instance_endpoint_name(std::string_view identifier, uid_t uid);

}  // namespace fw
