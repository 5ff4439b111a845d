#pragma once
// The local database's connection settings: DATABASE_URL, else db.conf in the
// application data directory, written with a generated password on first launch.

#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "src/backend/postgres/db_conf_text.hpp"

namespace zelv {

inline constexpr std::string_view db_config_file_name = "db.conf";

// DATABASE_URL when it is set, UTF-8 and not empty; otherwise db.conf, which is
// written first when nothing at all is there. One that is there and cannot be read is
// a failure, and is not replaced. Every failure is one text.
fw::Result<DbConfig> load_db_config(const fw::AppHandle& app);

}  // namespace zelv
