#pragma once
// One libpq connection to the service's database, asked whether it still answers.

#include <memory>
#include <mutex>
#include <string>

struct pg_conn;

namespace zelv_api {

class DatabaseProbe {
public:
    explicit DatabaseProbe(std::string url);
    ~DatabaseProbe();
    DatabaseProbe(const DatabaseProbe&) = delete;
    DatabaseProbe& operator=(const DatabaseProbe&) = delete;

    // Runs a trivial query, reconnecting first when the connection was lost; whether
    // the database answered.
    bool answers();
    // The last connection problem, for the service's log.
    std::string last_problem();

private:
    bool query_once();

    std::mutex m_mutex;
    std::string m_url;
    pg_conn* m_connection = nullptr;
    std::string m_problem;
};

}  // namespace zelv_api
