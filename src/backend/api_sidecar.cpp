#include "src/backend/api_sidecar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/backend/child_job.hpp"
#include "src/platform/loopback_probe.hpp"

namespace zelv {

namespace {

constexpr std::chrono::milliseconds reuse_probe_timeout{400};

constexpr const char* program_name = "zelv-api";
constexpr const char* bootstrap_marker = "db-bootstrap.ready";
// The page's origins: the custom scheme it is served from, and the local-host forms
// over HTTP and HTTPS.
constexpr const char* cors_origins = "zelv://localhost,http://zelv.localhost,https://zelv.localhost";

constexpr std::string_view reusing_line = "[zelv] API port 8894 already live \u2014 reusing stale sidecar.";
constexpr std::string_view cannot_open_log_line = "[zelv] cannot open api log file {}: {}";
constexpr std::string_view cannot_clone_log_line = "[zelv] cannot clone log file handle: {}";
constexpr std::string_view cannot_find_executable = "cannot determine executable path: {}";
constexpr std::string_view no_parent_directory = "executable has no parent directory";
constexpr std::string_view program_missing =
    "API sidecar program not found at {}: build zelv-api and place it beside the shell before packaging the application";
constexpr std::string_view failed_to_spawn = "failed to spawn API sidecar at {}: {}";

using Environment = std::vector<std::pair<std::string, std::string>>;

Environment service_environment(const fw::AppHandle& app, std::optional<std::string> database_url,
                                const InstanceSecrets& secrets) {
    Environment environment{
        {"API_PORT", std::to_string(api_port)},
        {"LAN_MODE", "true"},
        {"CORS_ORIGIN", cors_origins},
        {"JWT_SECRET", secrets.jwt_secret},
        {"HMAC_KEY", secrets.hmac_key},
    };
    if (auto dir = resolve_app_data_dir(app))
        environment.emplace_back("GOOGLE_TOKEN_DIR", dir->string());
    if (auto dir = resolve_app_data_dir(app)) {
        std::error_code error;
        if (std::filesystem::exists(*dir / bootstrap_marker, error))
            environment.emplace_back("ZELV_SKIP_DB_BOOTSTRAP", "true");
    }
    if (database_url)
        environment.emplace_back("DATABASE_URL", std::move(*database_url));
    return environment;
}

// The service's two streams: the log file and a duplicate of it, or the null device
// when either cannot be had. The descriptors stay open until the child has started.
struct LogStreams {
    fw::UniqueFd out;
    fw::UniqueFd err;
};

LogStreams open_log_streams(const std::optional<std::filesystem::path>& api_log) {
    if (!api_log)
        return {};
    fw::UniqueFd out = fw::open_for_append(*api_log);
    if (!out) {
        fw::print_to_stderr(cannot_open_log_line, fw::lossy_path_text(*api_log), fw::last_os_error_text());
        return {};
    }
    fw::UniqueFd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!err) {
        fw::print_to_stderr(cannot_clone_log_line, fw::last_os_error_text());
        return {};
    }
    return {std::move(out), std::move(err)};
}

fw::ChildOutput stream_to(const fw::UniqueFd& fd) {
    if (fd)
        return fw::ToDescriptor{fd.get()};
    return fw::DiscardOutput{};
}

}  // namespace

fw::Status launch_api_sidecar(const fw::AppHandle& app, std::optional<std::string> database_url,
                              const InstanceSecrets& secrets, const std::optional<std::filesystem::path>& api_log) {
    if (platform::loopback_port_accepts(api_port, reuse_probe_timeout)) {
        fw::print_to_stderr(reusing_line);
        app.manage_new<ApiSidecar>(std::nullopt);
        return fw::ok();
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fw::fail(fmt::format(cannot_find_executable, fw::os_error_text(error.value())));
    if (!executable.has_parent_path())
        return fw::fail(std::string(no_parent_directory));
    const auto program = executable.parent_path() / program_name;
    struct stat metadata {};
    if (::stat(program.c_str(), &metadata) < 0)
        return fw::fail(fmt::format(program_missing, fw::lossy_path_text(program)));

    fw::ChildSpec spec;
    spec.program = program.string();
    spec.environment = service_environment(app, std::move(database_url), secrets);
    const LogStreams streams = open_log_streams(api_log);
    spec.out = stream_to(streams.out);
    spec.err = stream_to(streams.err);
    if (auto job = app.try_state<ChildJobObject>())
        spec.dies_with_parent = job->membership;
    auto child = fw::start_child(spec);
    if (!child)
        return fw::fail(fmt::format(failed_to_spawn, fw::lossy_path_text(program), child.error()));
    app.manage_new<ApiSidecar>(std::move(child).value());
    return fw::ok();
}

}  // namespace zelv
