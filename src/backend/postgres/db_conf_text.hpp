#pragma once
// The local database's connection settings as texts: the lines of db.conf and the
// postgresql:// connection URL.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv {

inline constexpr std::uint16_t default_db_port = 8893;

struct DbConfig {
    std::string user = "zelv";
    std::string password;
    std::string host = "127.0.0.1";
    std::string name = "zelv";
    std::uint16_t port = default_db_port;

    bool operator==(const DbConfig&) const = default;
};

// The settings of a db.conf text, from the defaults with an empty password. Keys it
// does not know and lines without "=" are skipped; the last line of a key wins.
DbConfig parse_db_conf(std::string_view text);

// The db.conf text of the settings, as first launch writes it.
std::string format_db_conf(const DbConfig& config);

// postgresql://USER:PASSWORD@HOST[:PORT]/NAME[?…] or postgres://…; nothing decoded.
fw::Result<DbConfig> parse_dsn(std::string_view dsn);

// postgresql://USER:PASSWORD@HOST:PORT/NAME?sslmode=disable with the password
// percent-encoded (all but ASCII letters, digits and "-._~").
std::string build_database_url(const DbConfig& config);

}  // namespace zelv
