#include "src/backend/postgres/cluster_probe.hpp"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace zelv {

namespace {

// A C text: libpq takes the query up to its NUL.
constexpr const char* own_table_query =
    "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
    " AND n.nspname NOT LIKE 'pg\\_toast%' LIMIT 1";

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using QueryResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Over TCP to 127.0.0.1, as every tool connects, whatever host the settings name.
Connection connect(const DbConfig& config) {
    const std::string port = std::to_string(config.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1", port.c_str(), config.user.c_str(), config.password.c_str(),
                            config.name.c_str(), "disable", "10", nullptr};
    return Connection(PQconnectdbParams(keys, values, 0), &PQfinish);
}

}  // namespace

DatabaseState probe_database(const DbConfig& config) {
    Connection connection = connect(config);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        return DatabaseState::unreachable;
    QueryResult result(PQexec(connection.get(), own_table_query), &PQclear);
    // A query that cannot run gets the schema script, whose complaint goes to the log.
    const bool has_table = PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) > 0;
    return has_table ? DatabaseState::with_schema : DatabaseState::without_schema;
}

}  // namespace zelv
