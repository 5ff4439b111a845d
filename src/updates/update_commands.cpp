/*
 * Answers the page's two update commands, checking for a newer release and installing it.
 * fetch_app_update builds an updater from the app and runs one check. check turns the check's
 * result into the status object, while install downloads and installs what the check found,
 * through handlers that emit progress and finished events. check_for_app_update and
 * install_app_update await that work and hand the result, a value or a failure, to answer_with for
 * their call.
 */
#include "src/updates/update_commands.hpp"

#include <limits>
#include <variant>

#include <fmt/format.h>

// GCC 12 takes the sized delete of Asio's coroutine frame allocator for a mismatch with
// its operator new (a false positive): the frames here are allocated and freed by Asio.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zelv {

namespace {

constexpr std::string_view updater_not_configured = "updater not configured: {}";
constexpr std::string_view update_check_failed = "update check failed: {}";
constexpr std::string_view no_update_available = "No update available";
constexpr std::string_view update_install_failed = "update install failed: {}";

// The updater is kept with the check's result because install downloads through the same updater
// that found the update; update is empty when nothing newer was found.
struct FetchedUpdate {
    fw::Updater updater;
    std::optional<fw::AvailableUpdate> update;
};

// Fills the one "{}" of the texts above with the reason, e.g. "update check failed: timeout".
fw::Failure failure(fmt::format_string<const std::string&> text, const std::string& reason) {
    return fw::fail(fmt::format(text, reason));
}

// A fresh check every time: nothing of an earlier one is kept. The coroutines take
// references to named objects of their callers: GCC 12 destroys temporaries of a
// co_await expression twice.
asio::awaitable<fw::Result<FetchedUpdate>> fetch_app_update(const fw::AppHandle& app) {
    auto updater = fw::build_updater(app);
    // Without a built updater no check is made: the failure names why it could not be built.
    if (!updater)
        co_return failure(updater_not_configured, updater.error());
    auto checked = co_await fw::check_update(*updater);
    if (!checked)
        co_return failure(update_check_failed, checked.error());
    co_return FetchedUpdate{std::move(updater).value(), std::move(checked).value()};
}

fw::OrderedJson text_or_null(const std::optional<std::string>& text) {
    return text ? fw::OrderedJson(*text) : fw::OrderedJson(nullptr);
}

asio::awaitable<fw::Result<fw::OrderedJson>> check(fw::AppHandle app) {
    auto fetched = co_await fetch_app_update(app);
    if (!fetched)
        co_return std::move(fetched).take_failure();
    // A failed fetch passes through unchanged; otherwise the answer is the status, with "update"
    // null when nothing is newer.
    co_return app_update_status(fetched->update);
}

asio::awaitable<fw::Result<fw::OrderedJson>> install(fw::AppHandle app) {
    auto fetched = co_await fetch_app_update(app);
    if (!fetched)
        co_return std::move(fetched).take_failure();
    // Up to date, install fails rather than answering null, so the page can tell that nothing was
    // installed.
    if (!fetched->update)
        co_return fw::fail(std::string(no_update_available));
    // The progress handler owns its running total, starting at zero for each install, and
    // report_update_progress updates it by reference: chunks of 400 and 600 bytes with a total of
    // 2000 give events of 400 and then 1000 bytes, the second at 50 percent.
    const fw::DownloadHandlers handlers{
        [app, downloaded = std::uint64_t{0}](std::size_t chunk_length, std::optional<std::uint64_t> total) mutable {
            report_update_progress(app, downloaded, chunk_length, total);
        },
        [app] { report_update_downloaded(app); }};
    auto installed = co_await fw::download_install_update(fetched->updater, *fetched->update, handlers);
    if (!installed)
        co_return failure(update_install_failed, installed.error());
    co_return fw::OrderedJson(nullptr);
}

}  // namespace

fw::OrderedJson update_download_progress(std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes) {
    fw::OrderedJson progress = fw::OrderedJson::object();
    progress["downloaded_bytes"] = downloaded_bytes;
    progress["total_bytes"] = total_bytes ? fw::OrderedJson(*total_bytes) : fw::OrderedJson(nullptr);
    // An unknown or zero total gives a null percent instead of a division by zero; 1000 of 4000
    // bytes gives 25.0.
    if (total_bytes && *total_bytes != 0)
        progress["progress_percent"] =
            static_cast<double>(downloaded_bytes) / static_cast<double>(*total_bytes) * 100.0;
    else
        progress["progress_percent"] = nullptr;
    return progress;
}

fw::OrderedJson app_update_status(const std::optional<fw::AvailableUpdate>& update) {
    fw::OrderedJson status = fw::OrderedJson::object();
    // Always true here: an updater that cannot be built makes the check fail in fetch_app_update
    // instead.
    status["configured"] = true;
    if (!update) {
        status["update"] = nullptr;
        return status;
    }
    const auto& manifest = update->manifest;
    fw::OrderedJson info = fw::OrderedJson::object();
    info["version"] = manifest.version.to_string();
    info["body"] = text_or_null(manifest.notes);
    // The publication date, when the manifest has one, is written as RFC 3339 text; otherwise
    // null, as are absent notes.
    info["date"] = text_or_null(manifest.pub_date ? fw::format_rfc3339(*manifest.pub_date) : std::nullopt);
    status["update"] = std::move(info);
    return status;
}

void report_update_progress(const fw::AppHandle& app, std::uint64_t& downloaded_bytes, std::size_t chunk_length,
                            std::optional<std::uint64_t> total_bytes) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // The sum saturates: with downloaded at the maximum less 10 and a chunk of 20, the count stays
    // at the maximum.
    downloaded_bytes = chunk_length > most - downloaded_bytes ? most : downloaded_bytes + chunk_length;
    // A failed emission does not stop the download.
    (void)app.emit(download_progress_event, update_download_progress(downloaded_bytes, total_bytes));
}

// As with progress, a failed emission is ignored.
void report_update_downloaded(const fw::AppHandle& app) { (void)app.emit(download_finished_event); }

asio::awaitable<void> check_for_app_update(fw::AppHandle app, fw::Invoke invoke) {
    auto checked = co_await check(app);
    fw::answer_with(invoke, std::move(checked));
}

asio::awaitable<void> install_app_update(fw::AppHandle app, fw::Invoke invoke) {
    auto installed = co_await install(app);
    fw::answer_with(invoke, std::move(installed));
}

}  // namespace zelv
