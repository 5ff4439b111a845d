#pragma once
// Work that blocks its thread (a device that connects and writes, a network probe, a
// dialog the user keeps open) runs on threads of its own, never on the workers that
// every other task needs. One pool per execution context: it starts a thread for a
// job when none is idle, up to a cap, and beyond the cap the jobs wait in its queue,
// holding no thread at all. A thread that has been idle for a while ends.
//
// When the context ends, the queued jobs are dropped and the coroutines that await a
// job end without its result; a job already running runs on to its own end on its
// thread, which nothing waits for. So a job owns whatever it uses. A coroutine awaits
// a job through framework/runtime/run_blocking.hpp: the runtime's header includes this
// one, and the fuzzers' clang, which reaches it, cannot compile Asio's coroutines.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/execution_context.hpp>

namespace fw {

// As many threads as blocking calls may run at once: a few hundred, as asynchronous
// runtimes keep.
inline constexpr std::size_t blocking_thread_cap = 512;

class BlockingWork final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    struct Job {
        std::move_only_function<void()> run;
        // Hears why the job cannot run: the pool has ended, or no thread could start.
        std::move_only_function<void(std::string_view why)> refuse;
    };
    // Called with the job's own outcome: none once it ran, or why it could not run.
    using Resume = std::move_only_function<void(std::optional<std::string> refusal)>;

    explicit BlockingWork(asio::execution_context& context, std::size_t thread_cap = blocking_thread_cap);
    ~BlockingWork() override;

    // Runs the job on a thread of the pool, now or once a thread is free.
    void post(Job job);
    // Runs the job, then `resume`, unless the context ends first: then `resume` is
    // destroyed while the context still exists, and the job runs on alone.
    void post_awaited(std::move_only_function<void()> job, Resume resume);

    // Drops the queued jobs and the awaiting coroutines, and lets the running jobs end
    // on their own. Further jobs are refused.
    void end();

private:
    void shutdown() override { end(); }

    struct State;
    // One thread of the pool: takes jobs until it has been idle too long or the pool ended.
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

}  // namespace fw
