#pragma once
// Awaiting a blocking job from a coroutine, holding no thread meanwhile: the job runs
// on the pool for blocking work (framework/runtime/blocking_work.hpp) of the
// coroutine's context.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>

#include "framework/base/result.hpp"
#include "framework/runtime/blocking_work.hpp"

namespace fw {

namespace detail {

// Awaits the job, taken from `job`, on the pool of the coroutine's context; the refusal,
// if it could not run. A reference: GCC 12 destroys temporaries of a co_await
// expression twice.
inline auto await_blocking_job(std::move_only_function<void()>& job) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<std::string>)>(
        [job = std::move(job)](auto handler) mutable {
            const auto executor = asio::get_associated_executor(handler);
            asio::execution_context& context = asio::query(executor, asio::execution::context);
            // Tracked work: a context that runs until its work is done waits for the job.
            // It travels with the handler and ends on the context's own thread, since
            // that end may let the context go.
            auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
            asio::use_service<BlockingWork>(context).post_awaited(
                std::move(job),
                [handler = std::move(handler), work = std::move(work)](std::optional<std::string> refusal) mutable {
                    const auto executor = asio::get_associated_executor(handler);
                    asio::post(executor, [handler = std::move(handler), work = std::move(work),
                                          refusal = std::move(refusal)]() mutable {
                        std::move(handler)(std::move(refusal));
                    });
                });
        },
        asio::use_awaitable);
}

}  // namespace detail

// Runs the job, taken from `job`, on the pool for blocking work and awaits its result,
// holding no thread meanwhile. The job must own what it uses (see above).
template <class T>
asio::awaitable<Result<T>> run_blocking(std::move_only_function<Result<T>()>& job) {
    auto result = std::make_shared<std::optional<Result<T>>>();
    std::move_only_function<void()> run = [result, job = std::move(job)]() mutable { result->emplace(job()); };
    std::optional<std::string> refusal = co_await detail::await_blocking_job(run);
    if (refusal)
        co_return fail(std::move(*refusal));
    co_return std::move(**result);
}

}  // namespace fw
