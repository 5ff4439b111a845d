#include "framework/plugins/updater/update_engine.hpp"

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/base64.hpp"
#include "framework/plugins/updater/http_get.hpp"
#include "framework/plugins/updater/install_tree.hpp"

namespace fw {

namespace {

constexpr std::string_view accept_manifest = "application/json";
constexpr std::string_view accept_package = "application/octet-stream";
constexpr long no_content = 204;

Result<std::string> decode_text(std::string_view what, std::string_view base64) {
    auto bytes = decode_base64(base64);
    if (!bytes)
        return fail(fmt::format("the {} is not Base64: {}", what, bytes.error()));
    return std::string(bytes->begin(), bytes->end());
}

Result<minisign::PublicKey> read_configured_key(std::string_view pubkey_base64) {
    return minisign::read_public_key(FW_TRY(decode_text("public key", pubkey_base64)));
}

HttpGet request(const Updater& updater, std::string url, std::string_view accept) {
    return HttpGet{std::move(url), std::string(accept), std::string(updater_user_agent), updater.settings.ca_file};
}

Result<std::optional<AvailableUpdate>> read_answer(const Updater& updater, const HttpResponse& response) {
    if (response.status == no_content)
        return std::optional<AvailableUpdate>{};
    if (response.status < 200 || response.status > 299)
        return fail(fmt::format("the update server answered with status {}", response.status));
    auto manifest = FW_TRY(read_update_manifest(
        std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size())));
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

}  // namespace

Result<Updater> build_updater(const AppHandle& app) {
    auto settings = FW_TRY(updater_settings(app));
    auto key = FW_TRY(read_configured_key(settings.pubkey));
    return Updater{std::move(settings), key, app.context().package.version, app.runtime().executor()};
}

asio::awaitable<Result<std::optional<AvailableUpdate>>> check_update(const Updater& updater) {
    // Endpoints are tried in order; the first that answers decides.
    Failure last{"no endpoint"};
    for (const auto& endpoint : updater.settings.endpoints) {
        const auto get = request(updater, endpoint, accept_manifest);
        const BodyChunkHandler no_chunks;
        auto response = co_await http_get(updater.executor, get, no_chunks);
        if (!response) {
            last = std::move(response).take_failure();
            continue;
        }
        co_return read_answer(updater, *response);
    }
    co_return last;
}

asio::awaitable<Result<VerifiedPackage>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                         const DownloadHandlers& handlers) {
    const BodyChunkHandler on_chunk = [&handlers](std::span<const std::uint8_t> chunk,
                                                  std::optional<std::uint64_t> total) {
        if (handlers.on_chunk)
            handlers.on_chunk(chunk.size(), total);
    };
    const auto get = request(updater, update.manifest.url, accept_package);
    auto response = co_await http_get(updater.executor, get, on_chunk);
    if (!response)
        co_return std::move(response).take_failure();
    if (response->status < 200 || response->status > 299)
        co_return fail(fmt::format("the package request was answered with status {}", response->status));
    if (handlers.on_downloaded)
        handlers.on_downloaded();
    auto signature = decode_text("signature", update.manifest.signature);
    if (!signature)
        co_return std::move(signature).take_failure();
    auto read = minisign::read_signature(*signature);
    if (!read)
        co_return std::move(read).take_failure();
    if (auto verified = minisign::verify(updater.key, *read, response->body); !verified)
        co_return std::move(verified).take_failure();
    co_return VerifiedPackage{std::move(response->body)};
}

Status check_install_tree(const Updater& updater) {
    FW_TRY(replaceable_install_tree(FW_TRY(install_tree_of(updater))));
    return ok();
}

Status install_update(const Updater& updater, const VerifiedPackage& package) {
    return install_package(package.bytes, FW_TRY(install_tree_of(updater)));
}

asio::awaitable<Status> download_install_update(const Updater& updater, const AvailableUpdate& update,
                                                const DownloadHandlers& handlers) {
    if (auto checked = check_install_tree(updater); !checked)
        co_return std::move(checked);
    auto package = co_await download_update(updater, update, handlers);
    if (!package)
        co_return std::move(package).take_failure();
    co_return install_update(updater, *package);
}

}  // namespace fw
