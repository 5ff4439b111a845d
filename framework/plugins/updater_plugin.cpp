/*
 * Exposes the updater as a plugin whose four commands each run as a coroutine spawned per call and
 * answered when it ends. The commands share one PendingUpdate behind its mutex: check stores the
 * release it found and drops any downloaded package, download reads that release and stores the
 * verified package, and install takes the package out and installs it. The order check, download,
 * install is therefore required; out of order, download fails with nothing_checked and install
 * with nothing_downloaded. Setup routes cleanup warnings to the log and fails when the updater
 * cannot be built from the settings.
 */
#include "framework/plugins/updater_plugin.hpp"

#include <mutex>
#include <optional>

#include "framework/app/app_handle.hpp"
#include "framework/app/awaited_command.hpp"
#include "framework/plugins/log.hpp"
#include "framework/plugins/updater/update_engine.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "updater";
constexpr std::string_view nothing_checked = "no update is available: `check` found none";
constexpr std::string_view nothing_downloaded = "no update has been downloaded";

// What one command leaves for the next: the release `check` found and the package
// `download` verified.
struct PendingUpdate {
    std::mutex mutex;
    std::optional<AvailableUpdate> found;
    std::optional<VerifiedPackage> downloaded;
};

// Builds the command's answer; notes and publication date become JSON null when the manifest lacks
// them, and the date is written in RFC 3339.
OrderedJson describe(const AvailableUpdate& update) {
    OrderedJson record = OrderedJson::object();
    record["version"] = update.manifest.version.to_string();
    record["currentVersion"] = update.current_version.to_string();
    record["body"] = update.manifest.notes ? OrderedJson(*update.manifest.notes) : OrderedJson(nullptr);
    std::optional<std::string> date;
    if (update.manifest.pub_date)
        date = format_rfc3339(*update.manifest.pub_date);
    record["date"] = date ? OrderedJson(*date) : OrderedJson(nullptr);
    return record;
}

asio::awaitable<Result<OrderedJson>> check(const AppHandle& app, const std::shared_ptr<PendingUpdate>& pending) {
    auto updater = build_updater(app);
    if (!updater)
        co_return std::move(updater).take_failure();
    auto found = co_await check_update(*updater);
    if (!found)
        co_return std::move(found).take_failure();
    // A check that finds no release stores an empty `found`, so a following download fails with
    // nothing_checked rather than fetching an older result.
    std::lock_guard lock(pending->mutex);
    pending->found = *found;
    // Any package downloaded earlier is dropped, since it may belong to a release other than the
    // one just found.
    pending->downloaded.reset();
    co_return *found ? describe(**found) : OrderedJson(nullptr);
}

asio::awaitable<Status> download(const AppHandle& app, const std::shared_ptr<PendingUpdate>& pending) {
    std::optional<AvailableUpdate> found;
    {
        std::lock_guard lock(pending->mutex);
        found = pending->found;
        pending->downloaded.reset();  // An earlier package would hold the tree.
    }
    // The release is copied out under the lock, so the download itself runs without holding the
    // mutex across the await.
    if (!found)
        co_return fail(std::string(nothing_checked));
    auto updater = build_updater(app);
    if (!updater)
        co_return std::move(updater).take_failure();
    const DownloadHandlers no_progress;
    auto package = co_await download_update(*updater, *found, no_progress);
    if (!package)
        co_return std::move(package).take_failure();
    // The lock is taken again only after the await; the package is stored only when the download
    // succeeded, and the earlier reset means a failed download leaves nothing to install.
    std::lock_guard lock(pending->mutex);
    pending->downloaded.emplace(std::move(package).value());
    co_return ok();
}

Status install(const std::shared_ptr<PendingUpdate>& pending) {
    std::optional<VerifiedPackage> package;
    {
        std::lock_guard lock(pending->mutex);
        // The package is moved out under the lock and the slot reset, so a second install fails
        // with nothing_downloaded, and installing runs outside the lock.
        if (pending->downloaded)
            package.emplace(std::move(*pending->downloaded));
        pending->downloaded.reset();
    }
    if (!package)
        return fail(std::string(nothing_downloaded));
    return install_update(std::move(package).value());
}

// Turns a Status into a command answer: the failure as it is, or JSON null on success.
Result<OrderedJson> null_unless_failed(Status status) {
    if (!status)
        return std::move(status).take_failure();
    return OrderedJson(nullptr);
}

enum class Command { Check, Download, Install, DownloadAndInstall };

std::optional<Command> command_named(std::string_view name) {
    if (name == "check")
        return Command::Check;
    if (name == "download")
        return Command::Download;
    if (name == "install")
        return Command::Install;
    if (name == "download_and_install")
        return Command::DownloadAndInstall;
    return std::nullopt;
}

// References, not copies: see framework/plugins/updater/update_engine.hpp.
asio::awaitable<Result<OrderedJson>> run(Command command, const AppHandle& app,
                                         const std::shared_ptr<PendingUpdate>& pending) {
    switch (command) {
    case Command::Check: {
        auto checked = co_await check(app, pending);
        co_return checked;
    }
    case Command::Download: {
        auto downloaded = co_await download(app, pending);
        co_return null_unless_failed(std::move(downloaded));
    }
    case Command::Install:
        co_return null_unless_failed(install(pending));
    // A failed download ends the command with its failure; otherwise install takes the package
    // download just stored.
    case Command::DownloadAndInstall: {
        auto downloaded = co_await download(app, pending);
        if (!downloaded)
            co_return std::move(downloaded).take_failure();
        co_return null_unless_failed(install(pending));
    }
    }
    // Reached only by a value outside the four enumerators.
    co_return OrderedJson(nullptr);
}

// The command's work runs on the runtime and answers when it ends.
asio::awaitable<void> answer(Invoke invoke, Command command, AppHandle app, std::shared_ptr<PendingUpdate> pending) {
    // The handle and the shared state are taken by value so they live in this coroutine's frame
    // for as long as run holds references to them.
    auto result = co_await run(command, app, pending);
    answer_with(invoke, std::move(result));
}

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        // What an update could not clean up goes to the application's log.
        const WeakAppHandle weak(app);
        // The callback holds only a weak handle, so it never keeps the application alive and logs
        // nothing once it is gone.
        live_updates(app, [weak](std::string_view message) {
            if (auto app = weak.lock())
                log_line(*app, LogLevel::Warn, message);
        });
        // The updater built here is discarded: only its failure matters, and each command builds
        // its own.
        FW_TRY(build_updater(app));
        return ok();
    }

    // A quit stops the updates under way and removes their scratch folders: the
    // process ends right after this event.
    void on_run_event(const AppHandle& app, const RunEvent& event) override {
        if (!std::holds_alternative<run_event::Exit>(event))
            return;
        if (auto live = app.try_state<LiveUpdates>())
            live->end();
    }

    bool invoke(const AppHandle& app, std::string_view name, const Invoke& invoke) override {
        auto command = command_named(name);
        // False reports a name that is none of this plugin's four commands.
        if (!command)
            return false;
        spawn_awaited_command(app, invoke, answer(invoke, *command, app, m_pending));
        return true;
    }

private:
    // Shared with every spawned command, so the state lives on while a command still runs.
    std::shared_ptr<PendingUpdate> m_pending = std::make_shared<PendingUpdate>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace fw
