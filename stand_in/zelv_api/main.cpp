// A stand-in for the local API service: it takes the shell's environment, connects to
// its database and answers GET /health on 127.0.0.1 while that database answers.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <httplib.h>

#include "stand_in/zelv_api/database_probe.hpp"
#include "stand_in/zelv_api/service_settings.hpp"

namespace {

constexpr const char* listen_address = "127.0.0.1";

// Each line is flushed at once, so a reader of a piped stdout sees it without waiting for the
// buffer to fill.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Origin is echoed only on an exact match with a listed one; empty entries are dropped when the
// list is read, so a request without Origin gets no header.
void allow_listed_origin(const zelv_api::ServiceSettings& settings, const httplib::Request& request,
                         httplib::Response& response) {
    const std::string origin = request.get_header_value("Origin");
    if (std::find(settings.cors_origins.begin(), settings.cors_origins.end(), origin) != settings.cors_origins.end())
        response.set_header("Access-Control-Allow-Origin", origin);
}

}  // namespace

int main() {
    // A settings problem exits with 2, a port that cannot be bound with 1.
    auto [settings, problem] = zelv_api::read_service_settings();
    if (!problem.empty()) {
        std::fprintf(stderr, "zelv-api: %s\n", problem.c_str());
        return 2;
    }
    zelv_api::DatabaseProbe database(settings.database_url);
    // The first probe only shapes the start line: the service starts even when the database is
    // down.
    const bool connected = database.answers();
    say(fmt::format("zelv-api stand-in starting on {}:{}; database {}; LAN mode {}; bootstrap {}", listen_address,
                    settings.port, connected ? "connected" : "not answering: " + database.last_problem(),
                    settings.lan_mode ? "on" : "off", settings.skip_db_bootstrap ? "skipped" : "run"));

    httplib::Server server;
    // Each request probes the database again: 200 while it answers, 503 otherwise. settings and
    // database are captured by reference and live in main until listen returns.
    server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
        allow_listed_origin(settings, request, response);
        if (database.answers()) {
            response.set_content(R"({"status":"ok"})", "application/json");
        } else {
            response.status = 503;
            response.set_content(R"({"status":"database unavailable"})", "application/json");
        }
    });
    // Bound before "listening" is printed, so that line appears only once the port is held.
    if (!server.bind_to_port(listen_address, settings.port)) {
        std::fprintf(stderr, "zelv-api: cannot listen on %s:%u\n", listen_address, settings.port);
        return 1;
    }
    say("zelv-api stand-in listening");
    return server.listen_after_bind() ? 0 : 1;
}
