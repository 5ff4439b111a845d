#pragma once
// The update commands of the page: a check for a newer release, and its download
// with progress events, verification and installation.

#include <cstdint>
#include <optional>

#include <asio/awaitable.hpp>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/plugins/updater/update_engine.hpp"

namespace zelv {

inline constexpr std::string_view download_progress_event = "app-update-download-progress";
inline constexpr std::string_view download_finished_event = "app-update-download-finished";

// The payload of one progress event.
fw::OrderedJson update_download_progress(std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes);

// The answer of the check: {"configured":true,"update":…}.
fw::OrderedJson app_update_status(const std::optional<fw::AvailableUpdate>& update);

// The download handlers of one install. report_update_progress adds a chunk to the
// download's byte count (saturating, never wrapping) and emits a progress event;
// report_update_downloaded emits the finished event. A failed emission is ignored.
void report_update_progress(const fw::AppHandle& app, std::uint64_t& downloaded_bytes, std::size_t chunk_length,
                            std::optional<std::uint64_t> total_bytes);
void report_update_downloaded(const fw::AppHandle& app);

// The awaited bodies of the two commands: each answers its call when its work ends.
asio::awaitable<void> check_for_app_update(fw::AppHandle app, fw::Invoke invoke);
asio::awaitable<void> install_app_update(fw::AppHandle app, fw::Invoke invoke);

}  // namespace zelv
