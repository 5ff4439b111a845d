#pragma once
// The updater component: asks the update server for a newer release, downloads its
// package while reporting progress, verifies its minisign signature and installs it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "framework/app/semver.hpp"
#include "framework/base/result.hpp"
#include "framework/plugins/updater/manifest.hpp"
#include "framework/plugins/updater/minisign.hpp"
#include "framework/plugins/updater/updater_settings.hpp"

namespace fw {

class AppHandle;

// Both requests name the updater and its version.
inline constexpr std::string_view updater_user_agent = "fw-updater/1.0";

struct Updater {
    UpdaterSettings settings;
    minisign::PublicKey key;
    SemVer current_version;
    asio::any_io_executor executor;
};

// A release newer than the running version, as its manifest describes it.
struct AvailableUpdate {
    SemVer current_version;
    UpdateManifest manifest;
};

struct DownloadHandlers {
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)> on_chunk;
    std::function<void()> on_downloaded;  // Once, when the body has ended.
};

// A downloaded package whose signature matched the configured key.
struct VerifiedPackage {
    std::vector<std::uint8_t> bytes;
};

// The settings and the public key of the context, and the running version.
Result<Updater> build_updater(const AppHandle& app);

// The coroutines take references to objects that must outlive them (GCC 12 destroys
// temporaries of a co_await expression twice, so none are made there).

// None when the server answers 204 or offers a version that is not newer.
asio::awaitable<Result<std::optional<AvailableUpdate>>> check_update(const Updater& updater);

// Downloads the package and verifies it; nothing is kept when the signature fails.
asio::awaitable<Result<VerifiedPackage>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                         const DownloadHandlers& handlers);

// Refuses an install tree that a package could not replace, so that nothing is
// downloaded only to be refused.
Status check_install_tree(const Updater& updater);

// Replaces the install tree with the package's.
Status install_update(const Updater& updater, const VerifiedPackage& package);

// Checks the install tree first, then downloads, verifies and installs.
asio::awaitable<Status> download_install_update(const Updater& updater, const AvailableUpdate& update,
                                                const DownloadHandlers& handlers);

}  // namespace fw
