/*
 * Runs the update flow over HTTP, the minisign checks and the scratch folders. build_updater
 * gathers the settings, the configured public key, the running version, the executor and the
 * shared LiveUpdates into an Updater that every later call reads. check_update fetches the
 * manifest from the endpoints in turn. download_update begins a TreeUpdate, streams the package
 * into its file under a size limit and checks its signature; install_update then has the verified
 * TreeUpdate install itself. Each body passes through a BodyLimit inside the chunk handler given
 * to http_get.
 */
#include "framework/plugins/updater/update_engine.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/base64.hpp"
#include "framework/base/path_text.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/plugins/updater/http_get.hpp"

// GCC 12 takes the sized delete of Asio's coroutine frame allocator for a mismatch with
// its operator new (a false positive): the frames here are allocated and freed by Asio.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace fw {

namespace {

constexpr std::string_view accept_manifest = "application/json";
constexpr std::string_view accept_package = "application/octet-stream";
constexpr long no_content = 204;
constexpr std::string_view too_large_text = "the {} is larger than {}, the most the updater takes";
constexpr std::string_view cannot_write_text = "cannot write the package to {}: {}";
constexpr std::string_view warning_line = "[fw] {}";

// Picks the largest unit that divides exactly: 5242880 gives "5 MiB", 3 << 30 gives "3 GiB", and
// 1572864, one and a half MiB, stays "1572864 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (bytes % (1024 * mib) == 0)
        return fmt::format("{} GiB", bytes / (1024 * mib));
    if (bytes % mib == 0)
        return fmt::format("{} MiB", bytes / mib);
    return fmt::format("{} bytes", bytes);
}

// Refuses a body past `most` bytes, announced or received, before any of it is taken.
class BodyLimit {
public:
    BodyLimit(std::string_view what, std::uint64_t most) : m_what(what), m_most(most) {}
    Status take(std::size_t chunk, std::optional<std::uint64_t> total) {
        // m_taken never exceeds m_most, so the subtraction cannot wrap: with m_most 100 and
        // m_taken 90, a chunk of 11 is refused and one of 10 is taken. An announced total past the
        // limit fails on the first chunk, before anything is counted.
        if ((total && *total > m_most) || chunk > m_most - m_taken)
            return fail(fmt::format(too_large_text, m_what, size_text(m_most)));
        m_taken += chunk;
        return ok();
    }

private:
    std::string_view m_what;
    std::uint64_t m_most;
    std::uint64_t m_taken = 0;
};

Result<std::string> decode_text(std::string_view what, std::string_view base64) {
    auto bytes = decode_base64(base64);
    if (!bytes)
        return fail(fmt::format("the {} is not Base64: {}", what, bytes.error()));
    // The decoded bytes are kept as text without any encoding check, since the minisign readers
    // take text files.
    return std::string(bytes->begin(), bytes->end());
}

Result<minisign::PublicKey> read_configured_key(std::string_view pubkey_base64) {
    // The setting holds the whole public-key file in Base64, comment line included, so it is
    // decoded to text before it is parsed.
    return minisign::read_public_key(FW_TRY(decode_text("public key", pubkey_base64)));
}

HttpGet request(const Updater& updater, std::string url, std::string_view accept) {
    return HttpGet{std::move(url), std::string(accept), std::string(updater_user_agent), updater.settings.ca_file};
}

Result<std::optional<AvailableUpdate>> read_answer(const Updater& updater, const HttpResponse& response,
                                                   std::string_view body) {
    // 204 is checked before the 2xx range, where it would otherwise be read as a manifest with an
    // empty body.
    if (response.status == no_content)
        return std::optional<AvailableUpdate>{};
    if (response.status < 200 || response.status > 299)
        return fail(fmt::format("the update server answered with status {}", response.status));
    auto manifest = FW_TRY(read_update_manifest(body));
    // An equal or older version is not an update, so it gives none rather than a failure.
    if (compare_precedence(manifest.version, updater.current_version) <= 0)
        return std::optional<AvailableUpdate>{};
    return std::optional<AvailableUpdate>{AvailableUpdate{updater.current_version, std::move(manifest)}};
}

// The configured tree in place of the running program's own, as tests set it.
Result<std::filesystem::path> install_tree_of(const Updater& updater) {
    if (updater.settings.install_tree)
        return *updater.settings.install_tree;
    return running_install_tree();
}

Status write_package(int fd, const std::filesystem::path& file, std::span<const std::uint8_t> chunk) {
    if (auto written = write_all(fd, chunk); !written)
        return fail(fmt::format(cannot_write_text, lossy_path_text(file), written.error()));
    return ok();
}

}  // namespace

std::shared_ptr<LiveUpdates> live_updates(const AppHandle& app, UpdateWarning warn) {
    // An already registered LiveUpdates is returned as it is, and the given warning is not used.
    if (auto live = app.try_state<LiveUpdates>())
        return live;
    app.manage_new<LiveUpdates>(std::move(warn));
    return app.try_state<LiveUpdates>();
}

Result<Updater> build_updater(const AppHandle& app) {
    auto settings = FW_TRY(updater_settings(app));
    auto key = FW_TRY(read_configured_key(settings.pubkey));
    // Warnings are written to standard error with the framework prefix.
    auto live = live_updates(app, [](std::string_view message) { print_to_stderr(warning_line, message); });
    return Updater{std::move(settings), key, app.context().package.version, app.runtime().executor(), std::move(live)};
}

asio::awaitable<Result<std::optional<AvailableUpdate>>> check_update(const Updater& updater) {
    // Endpoints are tried in order; the first that answers decides.
    Failure last{"no endpoint"};
    for (const auto& endpoint : updater.settings.endpoints) {
        const auto get = request(updater, endpoint, accept_manifest);
        // Each endpoint gets a new body and limit, so a partial body from a failed one is not
        // carried over.
        std::string body;
        BodyLimit limit("manifest", updater.settings.max_manifest_bytes);
        const BodyChunkHandler on_chunk = [&body, &limit](std::span<const std::uint8_t> chunk,
                                                          std::optional<std::uint64_t> total) -> Status {
            FW_TRY(limit.take(chunk.size(), total));
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return ok();
        };
        auto response = co_await http_get(updater.executor, get, on_chunk);
        if (!response) {
            last = std::move(response).take_failure();
            continue;
        }
        // Any answer ends the loop, even one with an error status; only a request that failed
        // moves on to the next endpoint.
        co_return read_answer(updater, *response, body);
    }
    co_return last;
}

asio::awaitable<Result<VerifiedPackage>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                         const DownloadHandlers& handlers) {
    auto tree = install_tree_of(updater);
    if (!tree)
        co_return std::move(tree).take_failure();
    // Begun before the download, so a refusal costs no transfer; its package_file names the file
    // the package is written to.
    auto begun = TreeUpdate::begin(*tree, update.manifest.version, updater.live);
    if (!begun)
        co_return std::move(begun).take_failure();
    const auto file = begun->package_file();
    // O_EXCL refuses a file that already exists, so the package always starts from an empty file;
    // 0600 lets only this user read or write it.
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        co_return fail(fmt::format(cannot_write_text, lossy_path_text(file), last_os_error_text()));
    // Each piece goes to the file as it arrives, so the package never sits in memory.
    BodyLimit limit("package", updater.settings.max_package_bytes);
    const BodyChunkHandler on_chunk = [&](std::span<const std::uint8_t> chunk,
                                          std::optional<std::uint64_t> total) -> Status {
        // The limit is checked before the write, so an oversized chunk never reaches the file; the
        // caller's progress handler runs only after the chunk is written.
        FW_TRY(limit.take(chunk.size(), total));
        FW_TRY(write_package(out.get(), file, chunk));
        if (handlers.on_chunk)
            handlers.on_chunk(chunk.size(), total);
        return ok();
    };
    const auto get = request(updater, update.manifest.url, accept_package);
    auto response = co_await http_get(updater.executor, get, on_chunk);
    if (!response)
        co_return std::move(response).take_failure();
    if (response->status < 200 || response->status > 299)
        co_return fail(fmt::format("the package request was answered with status {}", response->status));
    // Closed before verify_file, which opens the same path and reads it from the start.
    out.reset();  // A write that did not reach the file shows in the verification.
    if (handlers.on_downloaded)
        handlers.on_downloaded();
    // The manifest holds the whole signature file in Base64, which is decoded to text before
    // read_signature parses it.
    auto signature = decode_text("signature", update.manifest.signature);
    if (!signature)
        co_return std::move(signature).take_failure();
    auto read = minisign::read_signature(*signature);
    if (!read)
        co_return std::move(read).take_failure();
    if (auto verified = minisign::verify_file(updater.key, *read, file); !verified)
        co_return std::move(verified).take_failure();
    // Only here is the TreeUpdate moved out; on every early return before this it goes out of
    // scope instead.
    co_return VerifiedPackage{std::move(begun).value()};
}

Status install_update(VerifiedPackage package) { return package.update.install(); }

asio::awaitable<Status> download_install_update(const Updater& updater, const AvailableUpdate& update,
                                                const DownloadHandlers& handlers) {
    auto package = co_await download_update(updater, update, handlers);
    if (!package)
        co_return std::move(package).take_failure();
    co_return install_update(std::move(package).value());
}

}  // namespace fw
