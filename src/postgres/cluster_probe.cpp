/*
 * Answers each question with one short-lived libpq connection and one query, reporting only
 * whether a row came back. database_exists asks the maintenance database whether a database of the
 * configured name is listed. database_has_own_table connects to the configured database and looks
 * for an ordinary or partitioned table outside the system and TOAST schemas. A failed connection
 * or query gives none, never false.
 */
#include "src/postgres/cluster_probe.hpp"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace zelv {

namespace {

constexpr std::string_view maintenance_database = "postgres";

// C texts: libpq takes a query up to its NUL.
constexpr const char* database_exists_query = "SELECT 1 FROM pg_catalog.pg_database WHERE datname = $1";
// The backslash escapes the underscore for LIKE, so only schemas whose names begin with the
// literal pg_toast are skipped. LIMIT 1 stops at the first table found.
constexpr const char* own_table_query =
    "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
    " AND n.nspname NOT LIKE 'pg\\_toast%' LIMIT 1";

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Over TCP to 127.0.0.1, as every tool connects, whatever host the settings name.
Connection connect(const DbConfig& config, const std::string& database) {
    const std::string port = std::to_string(config.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1", port.c_str(), config.user.c_str(), config.password.c_str(),
                            database.c_str(), "disable", "10", nullptr};
    // The result is checked with PQstatus by callers; the unique_ptr calls PQfinish whether or not
    // the connection succeeded.
    return Connection(PQconnectdbParams(keys, values, 0), &PQfinish);
}

// Whether the query gives a row; none when it cannot run.
std::optional<bool> gives_a_row(const DbConfig& config, const std::string& database, const char* query,
                                const char* parameter) {
    Connection connection = connect(config, database);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        return std::nullopt;
    const char* parameters[] = {parameter};
    // A null parameter sends zero parameters, for a query without $1.
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(connection.get(), query, parameter ? 1 : 0, nullptr, parameters, nullptr, nullptr, 0), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return std::nullopt;
    return PQntuples(result.get()) > 0;
}

}  // namespace

std::optional<bool> database_exists(const DbConfig& config) {
    return gives_a_row(config, std::string(maintenance_database), database_exists_query, config.name.c_str());
}

std::optional<bool> database_has_own_table(const DbConfig& config) {
    return gives_a_row(config, config.name, own_table_query, nullptr);
}

}  // namespace zelv
