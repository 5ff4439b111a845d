#include "src/backend/instance_secrets.hpp"

#include <fmt/format.h>

#include "framework/os/os_error.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/platform/file_replacement.hpp"
#include "src/platform/random_uuid.hpp"
#include "src/platform/text_file.hpp"

namespace zelv {

namespace {

constexpr const char* secrets_file_name = "instance.key";

constexpr std::string_view cannot_create_app_data_dir = "cannot create app_data_dir: {}";
constexpr std::string_view cannot_read = "cannot read instance.key: {}";
constexpr std::string_view cannot_write = "cannot write instance.key: {}";

fw::Result<InstanceSecrets> new_pair() {
    std::string jwt_secret = FW_TRY(generate_instance_secret());
    std::string hmac_key = FW_TRY(generate_instance_secret());
    return InstanceSecrets{std::move(jwt_secret), std::move(hmac_key)};
}

}  // namespace

fw::Result<std::string> generate_instance_secret() {
    std::string secret = FW_TRY(platform::random_uuid_simple());
    return secret + FW_TRY(platform::random_uuid_simple());
}

fw::Result<InstanceSecrets> load_instance_secrets(const fw::AppHandle& app) {
    const auto path = FW_TRY(created_app_data_dir(app, cannot_create_app_data_dir)) / secrets_file_name;
    // A file that is there but cannot be read (a failing disk, a loop of links) is a
    // failure: a new pair would replace the one the service's sessions were signed with.
    if (!platform::nothing_at(path)) {
        auto text = platform::read_utf8_file(path);
        if (!text)
            return fw::fail(fmt::format(cannot_read, text.error()));
        if (auto pair = read_instance_key(*text))
            return *pair;
    }
    // Without random bytes there is no pair to write.
    auto fresh = new_pair();
    if (!fresh)
        return fw::fail(fmt::format(cannot_write, fresh.error()));
    if (auto written = platform::write_owner_only_file(path, instance_key_text(*fresh)); !written)
        return fw::fail(fmt::format(cannot_write, written.error()));
    return fresh;
}

}  // namespace zelv
