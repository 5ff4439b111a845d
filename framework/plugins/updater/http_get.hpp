#pragma once
// One HTTPS GET driven by curl's multi interface on an Asio executor: curl's sockets
// and timer become Asio waits, so the awaiting task holds no worker thread while the
// transfer waits on the network.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"

namespace fw {

struct HttpGet {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::optional<std::filesystem::path> ca_file;  // Trusted in place of the system's authorities.
};

struct HttpResponse {
    long status = 0;
};

// Called for each piece of the body as it arrives, with the announced size (the
// Content-Length header when it is an unsigned decimal number). The body is not kept:
// the handler takes each piece where it goes. A failure ends the transfer with its text.
using BodyChunkHandler = std::function<Status(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// The final response after redirects (HTTPS only). The chunks of a 2xx body reach
// `on_chunk`, in order, one call at a time.
// Coroutine parameters are references: GCC 12 destroys temporaries of a co_await
// expression twice, so callers pass named objects that outlive the call.
asio::awaitable<Result<HttpResponse>> http_get(const asio::any_io_executor& executor, const HttpGet& request,
                                               const BodyChunkHandler& on_chunk);

}  // namespace fw
