#pragma once
// Runs a coroutine to its end on an I/O context of the calling thread.

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace zelv::peers {

template <class T>
asio::awaitable<void> store_result(std::optional<T>& result, asio::awaitable<T> task) {
    result.emplace(co_await std::move(task));
}

// The coroutine's result; its exception is rethrown.
template <class T>
T run_coroutine(asio::awaitable<T> task) {
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr escaped;
    asio::co_spawn(io, store_result(result, std::move(task)), [&](std::exception_ptr e) { escaped = e; });
    io.run();
    if (escaped)
        std::rethrow_exception(escaped);
    return std::move(*result);
}

inline void run_coroutine(asio::awaitable<void> task) {
    asio::io_context io;
    std::exception_ptr escaped;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { escaped = e; });
    io.run();
    if (escaped)
        std::rethrow_exception(escaped);
}

}  // namespace zelv::peers
