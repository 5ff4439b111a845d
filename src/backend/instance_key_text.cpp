#include "src/backend/instance_key_text.hpp"

#include "framework/base/text_lines.hpp"
#include "framework/base/unicode_text.hpp"

namespace zelv {

namespace {

constexpr std::size_t shortest_secret = 32;

}  // namespace

std::optional<InstanceSecrets> read_instance_key(std::string_view text) {
    const auto lines = fw::text_lines(text);
    if (lines.size() < 2)
        return std::nullopt;
    const std::string_view jwt = fw::trim_white_space(lines[0]);
    const std::string_view hmac = fw::trim_white_space(lines[1]);
    if (jwt.size() < shortest_secret || hmac.size() < shortest_secret)
        return std::nullopt;
    return InstanceSecrets{std::string(jwt), std::string(hmac)};
}

std::string instance_key_text(const InstanceSecrets& secrets) { return secrets.jwt_secret + "\n" + secrets.hmac_key + "\n"; }

}  // namespace zelv
