#pragma once
// The question to a running server about what an earlier start may have left unfinished.

#include "src/backend/postgres/db_config.hpp"

namespace zelv {

// What a start finds of the configured database: nothing it can reach (no database, or
// a server that cannot be asked), the database without a table of its own, or both.
enum class DatabaseState { unreachable, without_schema, with_schema };

// One connection, to the configured database itself: a later start, the common case,
// pays for no more.
DatabaseState probe_database(const DbConfig& config);

}  // namespace zelv
