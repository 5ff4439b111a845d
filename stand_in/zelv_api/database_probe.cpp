#include "stand_in/zelv_api/database_probe.hpp"

#include <libpq-fe.h>

namespace zelv_api {

DatabaseProbe::DatabaseProbe(std::string url) : m_url(std::move(url)) {}

DatabaseProbe::~DatabaseProbe() {
    if (m_connection)
        PQfinish(m_connection);
}

bool DatabaseProbe::query_once() {
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) {
        if (m_connection)
            PQfinish(m_connection);
        m_connection = PQconnectdb(m_url.c_str());
        if (PQstatus(m_connection) != CONNECTION_OK) {
            m_problem = PQerrorMessage(m_connection);
            return false;
        }
    }
    PGresult* result = PQexec(m_connection, "SELECT 1");
    const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!answered)
        m_problem = PQerrorMessage(m_connection);
    PQclear(result);
    return answered;
}

bool DatabaseProbe::answers() {
    std::lock_guard lock(m_mutex);
    // A connection that the server dropped shows only when it is used: one retry on a
    // fresh connection tells a restarted server from a stopped one.
    if (query_once())
        return true;
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
    return query_once();
}

std::string DatabaseProbe::last_problem() {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

}  // namespace zelv_api
