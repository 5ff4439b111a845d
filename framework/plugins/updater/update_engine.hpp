#pragma once
// The updater component: asks the update server for a newer release, downloads its
// package while reporting progress, verifies its minisign signature and installs it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "framework/app/semver.hpp"
#include "framework/base/result.hpp"
#include "framework/plugins/updater/install_tree.hpp"
#include "framework/plugins/updater/live_updates.hpp"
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
    std::shared_ptr<LiveUpdates> live;  // The application's, which its exit ends.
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

// A downloaded package whose signature matched the configured key, in the scratch
// folder of its update beside the install tree; both go when it does.
struct VerifiedPackage {
    TreeUpdate update;
};

// The application's live updates: registered with the warning given when the first
// updater is built or the plugin is set up, whichever comes first.
std::shared_ptr<LiveUpdates> live_updates(const AppHandle& app, UpdateWarning warn);

// The settings and the public key of the context, the running version and the
// application's live updates.
Result<Updater> build_updater(const AppHandle& app);

// The coroutines take references to objects that must outlive them (GCC 12 destroys
// temporaries of a co_await expression twice, so none are made there).

// None when the server answers 204 or offers a version that is not newer.
asio::awaitable<Result<std::optional<AvailableUpdate>>> check_update(const Updater& updater);

// Begins the update of the install tree (refused before anything is downloaded when
// the tree cannot be replaced, another update holds it or the release is already in
// place), writes the package into its scratch folder as it arrives, up to the size
// limit, and verifies it. Nothing is kept when any of it fails.
asio::awaitable<Result<VerifiedPackage>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                         const DownloadHandlers& handlers);

// Replaces the install tree with the package's; the package's scratch folder goes.
Status install_update(VerifiedPackage package);

// Downloads, verifies and installs.
asio::awaitable<Status> download_install_update(const Updater& updater, const AvailableUpdate& update,
                                                const DownloadHandlers& handlers);

}  // namespace fw
