#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "framework/ipc/invoke.hpp"

namespace fw {

// Answers a call of one of `commands` with the refusal text; false for any other
// command, which the framework then reports as not found.
inline bool refuse_listed_command(std::initializer_list<std::string_view> commands, std::string_view command,
                                  const Invoke& invoke, std::string_view refusal) {
    if (std::find(commands.begin(), commands.end(), command) == commands.end())
        return false;
    reject_with_message(invoke, refusal);
    return true;
}

}  // namespace fw
