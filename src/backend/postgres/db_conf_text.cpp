#include "src/backend/postgres/db_conf_text.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "framework/base/percent_encoding.hpp"
#include "framework/base/text_lines.hpp"
#include "framework/base/unicode_text.hpp"

namespace zelv {

namespace {

constexpr std::string_view dsn_bad_prefix = "DSN must start with postgresql:// or postgres://";
constexpr std::string_view dsn_missing_at = "DSN missing '@'";
constexpr std::string_view dsn_missing_colon = "DSN missing ':' in userinfo";
constexpr std::string_view dsn_missing_name = "DSN missing database name";

constexpr std::string_view db_conf_format =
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
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return default_db_port;
    return port;
}

}  // namespace

DbConfig parse_db_conf(std::string_view text) {
    DbConfig config;
    for (std::string_view raw_line : fw::text_lines(text)) {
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

std::string format_db_conf(const DbConfig& config) {
    return fmt::format(db_conf_format, config.user, config.password, config.host, config.port,
                       config.name);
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

std::string build_database_url(const DbConfig& config) {
    std::string password;
    fw::append_percent_encoded(password, config.password, fw::PercentEncodeSet::all_but_unreserved);
    return fmt::format(url_format, config.user, password, config.host, config.port, config.name);
}

}  // namespace zelv
