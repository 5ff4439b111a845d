#pragma once
// The text of instance.key: the JWT secret on its first line, the HMAC key on its second.

#include <optional>
#include <string>
#include <string_view>

namespace zelv {

struct InstanceSecrets {
    std::string jwt_secret;
    std::string hmac_key;

    bool operator==(const InstanceSecrets&) const = default;
};

// The pair when both of the text's first two lines, trimmed, are at least 32 bytes long.
std::optional<InstanceSecrets> read_instance_key(std::string_view text);

// The file's text for the pair, one secret a line.
std::string instance_key_text(const InstanceSecrets& secrets);

}  // namespace zelv
