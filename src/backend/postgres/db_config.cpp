#include "src/backend/postgres/db_config.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "framework/base/utf8.hpp"
#include "framework/os/os_error.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/platform/file_replacement.hpp"
#include "src/platform/random_uuid.hpp"
#include "src/platform/text_file.hpp"

namespace zelv {

namespace {

constexpr const char* database_url_variable = "DATABASE_URL";

constexpr std::string_view database_url_parse_error = "DATABASE_URL parse error: {}";
constexpr std::string_view cannot_create_app_data_dir = "cannot create app data dir: {}";
constexpr std::string_view failed_to_write = "failed to write db.conf: {}";
constexpr std::string_view failed_to_read = "failed to read db.conf: {}";
constexpr std::string_view parse_error = "db.conf parse error: {}";
constexpr std::string_view password_missing = "db.conf: password field is missing or empty";

// The value of DATABASE_URL when it is one to follow.
std::optional<std::string> database_url_from_env() {
    const char* value = std::getenv(database_url_variable);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::string text(value);
    if (fw::utf8_decode_lossy(text) != text)
        return std::nullopt;
    return text;
}

fw::Result<DbConfig> write_first_launch_file(const std::filesystem::path& path) {
    auto password = platform::random_uuid_simple();
    if (!password)
        return fw::fail(fmt::format(failed_to_write, password.error()));
    DbConfig config;
    config.password = std::move(password).value();
    if (auto written = platform::write_owner_only_file(path, format_db_conf(config)); !written)
        return fw::fail(fmt::format(failed_to_write, written.error()));
    return config;
}

}  // namespace

fw::Result<DbConfig> load_db_config(const fw::AppHandle& app) {
    if (auto url = database_url_from_env()) {
        auto config = parse_dsn(*url);
        if (!config)
            return fw::fail(fmt::format(database_url_parse_error, config.error()));
        return config;
    }
    const auto path = FW_TRY(created_app_data_dir(app, cannot_create_app_data_dir)) / db_config_file_name;
    // Only a file that is not there at all is made anew: db.conf holds the only copy of
    // the cluster's password, so one that cannot be read (a failing disk, a loop of
    // links) is a failure, and nothing replaces it.
    if (platform::nothing_at(path))
        return write_first_launch_file(path);
    auto text = platform::read_utf8_file(path);
    if (!text)
        return fw::fail(fmt::format(failed_to_read, text.error()));
    DbConfig config = parse_db_conf(*text);
    if (config.password.empty())
        return fw::fail(fmt::format(parse_error, password_missing));
    return config;
}

}  // namespace zelv
