#pragma once
// The local API service, zelv-api, started beside the shell once PostgreSQL runs.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "framework/os/child_process.hpp"
#include "src/backend/instance_secrets.hpp"

namespace zelv {

inline constexpr std::uint16_t api_port = 8894;

// Managed state: the service that this run started, or empty when one that already
// answered was reused. Written by the backend start thread, taken at exit.
struct ApiSidecar {
    explicit ApiSidecar(std::optional<fw::Child> child) : child(std::move(child)) {}

    std::mutex mutex;
    std::optional<fw::Child> child;
};

// Reuses a service already answering on 127.0.0.1:8894, or starts zelv-api from the
// shell's own directory with its settings in the environment and its output appended
// to api.log. Registers ApiSidecar on success.
fw::Status launch_api_sidecar(const fw::AppHandle& app, std::optional<std::string> database_url,
                              const InstanceSecrets& secrets, const std::optional<std::filesystem::path>& api_log);

}  // namespace zelv
