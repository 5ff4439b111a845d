#pragma once
// What the shell hands the service in its environment.

#include <cstdint>
#include <string>
#include <vector>

namespace zelv_api {

struct ServiceSettings {
    std::uint16_t port = 0;
    std::string database_url;
    std::vector<std::string> cors_origins;
    bool lan_mode = false;
    bool skip_db_bootstrap = false;
    std::string google_token_dir;
    bool has_secrets = false;  // The secrets themselves stay in the environment.
};

// The settings, or the first problem as one line.
struct SettingsOrProblem {
    ServiceSettings settings;
    std::string problem;
};

SettingsOrProblem read_service_settings();

}  // namespace zelv_api
