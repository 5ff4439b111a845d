/*
 * Refuses texts with an embedded NUL, failing with the system's invalid-argument text, before they
 * reach C interfaces.
 */
#include "framework/os/c_text.hpp"

#include <cerrno>

#include "framework/os/os_error.hpp"

namespace fw {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Status refuse_nul(std::string_view text) {
    if (holds_nul(text))
        return fail(os_error_text(EINVAL));
    return ok();
}

}  // namespace fw
