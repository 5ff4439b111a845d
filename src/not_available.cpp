/*
 * Rejects an invoked command with a message naming it, so a command without a body answers with an
 * error instead of nothing.
 */
#include "src/not_available.hpp"

#include <fmt/format.h>

namespace zelv {

namespace {

constexpr std::string_view not_available = "{} is not available in this build yet";

}  // namespace

void reject_not_available(const fw::Invoke& invoke) {
    fw::reject_with_message(invoke, fmt::format(not_available, invoke.command));
}

}  // namespace zelv
