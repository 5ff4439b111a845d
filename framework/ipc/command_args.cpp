/*
 * Builds the argument readers' error texts; a missing key's text becomes the reason inside the
 * invalid-args text.
 */
#include "framework/ipc/command_args.hpp"

#include <fmt/format.h>

namespace fw {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace fw
