/*
 * Works out the database connection settings. DATABASE_URL is used when it is set and valid UTF-8.
 * Otherwise db.conf in the app data folder is read, and on first launch it is written with a
 * random password and owner-only access. parse_db_conf and parse_dsn each fill a DbConfig over its
 * defaults, and build_database_url turns one back into a URL with the password percent-encoded.
 */
#include "src/db_config.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "framework/os/os_error.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/base/utf8.hpp"
#include "src/settings_folder.hpp"
#include "src/platform/file_writes.hpp"
#include "src/platform/random_uuid.hpp"
#include "src/platform/text_file.hpp"

namespace zelv {

namespace {

constexpr const char* database_url_variable = "DATABASE_URL";

constexpr std::string_view database_url_parse_error = "DATABASE_URL parse error: {}";
constexpr std::string_view dsn_bad_prefix = "DSN must start with postgresql:// or postgres://";
constexpr std::string_view dsn_missing_at = "DSN missing '@'";
constexpr std::string_view dsn_missing_colon = "DSN missing ':' in userinfo";
constexpr std::string_view dsn_missing_name = "DSN missing database name";
constexpr std::string_view cannot_create_app_data_dir = "cannot create app data dir: {}";
constexpr std::string_view failed_to_write = "failed to write db.conf: {}";
constexpr std::string_view failed_to_read = "failed to read db.conf: {}";
constexpr std::string_view parse_error = "db.conf parse error: {}";
constexpr std::string_view password_missing = "db.conf: password field is missing or empty";

constexpr std::string_view first_launch_file =
    "# Zelv database configuration \u2014 do not delete\n"
    "# Generated on first launch. Preserved across application updates.\n"
    "user={}\n"
    "password={}\n"
    "host={}\n"
    "port={}\n"
    "name={}\n";

constexpr std::string_view url_format = "postgresql://{}:{}@{}:{}/{}?sslmode=disable";

// An optional "+" and decimal digits up to 65535; anything else is the default port.
std::uint16_t parse_port(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint16_t port = 0;
    // from_chars stops at the first non-digit and reports values above 65535 as out of range, so
    // "5432x" and "70000" both give the default port; the empty check catches a lone "+".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return default_db_port;
    return port;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Every byte outside the unreserved set becomes two uppercase hex digits, so "p@ss w" gives
// "p%40ss%20w", and a multi-byte UTF-8 character gives one escape per byte.
std::string encode_password(std::string_view password) {
    std::string encoded;
    for (unsigned char c : password) {
        if (is_unreserved(c))
            encoded.push_back(static_cast<char>(c));
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

// The value of DATABASE_URL when it is one to follow.
std::optional<std::string> database_url_from_env() {
    const char* value = std::getenv(database_url_variable);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::string text(value);
    // A value that lossy decoding would change is not valid UTF-8, so it is ignored and db.conf is
    // used, as for an unset or empty variable.
    if (fw::utf8_decode_lossy(text) != text)
        return std::nullopt;
    return text;
}

fw::Result<DbConfig> write_first_launch_file(const std::filesystem::path& path) {
    DbConfig config;
    // The password is a fresh random UUID, and the other fields keep their DbConfig defaults; the
    // same config is returned, so the file is not read back.
    config.password = platform::random_uuid_simple();
    const std::string content = fmt::format(first_launch_file, config.user, config.password,
                                            config.host, config.port, config.name);
    if (auto written = platform::write_owner_only_file(path, content); !written)
        return fw::fail(fmt::format(failed_to_write, written.error()));
    return config;
}

}  // namespace

// Splits each line at its first '=', so a password may itself contain '='. A repeated key keeps
// its last value, unknown keys are ignored, and missing keys keep their defaults.
DbConfig parse_db_conf(std::string_view text) {
    DbConfig config;
    for (std::string_view raw_line : platform::text_lines(text)) {
        const std::string_view line = fw::trim_white_space(raw_line);
        if (line.empty() || line.starts_with('#'))
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = fw::trim_white_space(line.substr(0, equals));
        const std::string_view value = fw::trim_white_space(line.substr(equals + 1));
        if (key == "user")
            config.user = value;
        else if (key == "password")
            config.password = value;
        else if (key == "host")
            config.host = value;
        else if (key == "port")
            config.port = parse_port(value);
        else if (key == "name")
            config.name = value;
    }
    return config;
}

fw::Result<DbConfig> parse_dsn(std::string_view dsn) {
    std::string_view rest;
    if (dsn.starts_with("postgresql://"))
        rest = dsn.substr(13);
    else if (dsn.starts_with("postgres://"))
        rest = dsn.substr(11);
    else
        return fw::fail(std::string(dsn_bad_prefix));
    rest = rest.substr(0, rest.find('?'));
    const auto at = rest.find('@');
    if (at == std::string_view::npos)
        return fw::fail(std::string(dsn_missing_at));
    const std::string_view user_info = rest.substr(0, at);
    const std::string_view host_part = rest.substr(at + 1);
    const auto colon = user_info.find(':');
    if (colon == std::string_view::npos)
        return fw::fail(std::string(dsn_missing_colon));
    const auto slash = host_part.find('/');
    if (slash == std::string_view::npos)
        return fw::fail(std::string(dsn_missing_name));
    const std::string_view host_and_port = host_part.substr(0, slash);
    DbConfig config;
    config.user = user_info.substr(0, colon);
    config.password = user_info.substr(colon + 1);
    config.name = host_part.substr(slash + 1);
    const auto port_colon = host_and_port.find(':');
    config.host = host_and_port.substr(0, port_colon);
    config.port = port_colon == std::string_view::npos ? default_db_port : parse_port(host_and_port.substr(port_colon + 1));
    return config;
}

fw::Result<DbConfig> load_db_config(const fw::AppHandle& app) {
    if (auto url = database_url_from_env()) {
        auto config = parse_dsn(*url);
        if (!config)
            return fw::fail(fmt::format(database_url_parse_error, config.error()));
        return config;
    }
    // Any stat failure is taken as no file, and db.conf is then written anew.
    const auto path = FW_TRY(created_app_data_dir(app, cannot_create_app_data_dir)) / db_config_file_name;
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) < 0)
        return write_first_launch_file(path);
    auto text = platform::read_utf8_file(path);
    if (!text)
        return fw::fail(fmt::format(failed_to_read, text.error()));
    DbConfig config = parse_db_conf(*text);
    // A file without a password is refused, not overwritten.
    if (config.password.empty())
        return fw::fail(fmt::format(parse_error, password_missing));
    return config;
}

std::string build_database_url(const DbConfig& config) {
    return fmt::format(url_format, config.user, encode_password(config.password), config.host,
                       config.port, config.name);
}

}  // namespace zelv
