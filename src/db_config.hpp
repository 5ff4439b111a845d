#pragma once
// The local database's connection settings: DATABASE_URL, else db.conf in the
// application data directory, written with a generated password on first launch.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv {

inline constexpr const char* db_config_file_name = "db.conf";
inline constexpr std::uint16_t default_db_port = 8893;

struct DbConfig {
    std::string user = "zelv";
    std::string password;
    std::string host = "127.0.0.1";
    std::string name = "zelv";
    std::uint16_t port = default_db_port;

    bool operator==(const DbConfig&) const = default;
};

// DATABASE_URL when it is set, UTF-8 and not empty; otherwise db.conf, which is
// written first when it is missing. Every failure is one text.
fw::Result<DbConfig> load_db_config(const fw::AppHandle& app);

// The settings of a db.conf text, from the defaults with an empty password. Keys it
// does not know and lines without "=" are skipped; the last line of a key wins.
DbConfig parse_db_conf(std::string_view text);

// postgresql://USER:PASSWORD@HOST[:PORT]/NAME[?…] or postgres://…; nothing decoded.
fw::Result<DbConfig> parse_dsn(std::string_view dsn);

// postgresql://USER:PASSWORD@HOST:PORT/NAME?sslmode=disable with the password
// percent-encoded (all but ASCII letters, digits and "-._~").
std::string build_database_url(const DbConfig& config);

}  // namespace zelv
