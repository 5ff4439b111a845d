#include "framework/os/random_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "framework/os/os_error.hpp"

namespace fw {

Result<std::string> random_token() {
    std::array<unsigned char, 16> bytes{};
    ssize_t got = -1;
    do {
        got = getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(bytes.size()))
        return fail("no random bytes from the system: " + last_os_error_text());
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

}  // namespace fw
