#pragma once
// Questions to a running server about what an earlier start may have left unfinished.

#include <optional>

#include "src/db_config.hpp"

namespace zelv {

// Whether the configured database exists; none when the server cannot be asked.
std::optional<bool> database_exists(const DbConfig& config);

// Whether the configured database holds a table outside the system schemas; none when
// it cannot be asked.
std::optional<bool> database_has_own_table(const DbConfig& config);

}  // namespace zelv
