#include "framework/os/random_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "framework/os/os_error.hpp"

namespace fw {

namespace {

constexpr std::string_view no_random_bytes_text = "no random bytes from the system: ";

}  // namespace

Status random_bytes(std::span<std::uint8_t> bytes) {
    // Up to 256 bytes come whole once the source is seeded; a longer request, or one
    // that a signal interrupts while it still waits for the seed, may come in parts.
    while (!bytes.empty()) {
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::string(no_random_bytes_text) + last_os_error_text());
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return ok();
}

Result<std::string> random_token() {
    std::array<std::uint8_t, 16> bytes{};
    FW_TRY(random_bytes(bytes));
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

}  // namespace fw
