#include "framework/runtime/blocking_work.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "framework/os/sized_thread.hpp"

namespace fw {
namespace {

constexpr const char* thread_name = "fw-blocking";
// Long enough that a burst of calls finds its threads again, short enough that a
// quiet program keeps none.
constexpr auto idle_end = std::chrono::seconds(10);
constexpr std::string_view ended_text = "the runtime has ended";

}  // namespace

// Shared with the pool's threads, which may outlive the service.
struct BlockingWork::State {
    std::mutex mutex;
    std::condition_variable work_or_end;
    std::deque<Job> queue;
    std::map<std::uint64_t, Resume> awaiting;  // By job, until it has run.
    std::uint64_t last_job = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t cap = 0;
    bool ended = false;
};

BlockingWork::BlockingWork(asio::execution_context& context, std::size_t thread_cap)
    : service(context), m_state(std::make_shared<State>()) {
    m_state->cap = thread_cap;
}

BlockingWork::~BlockingWork() { end(); }

void BlockingWork::serve(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        const bool woken =
            state->work_or_end.wait_for(lock, idle_end, [&] { return state->ended || !state->queue.empty(); });
        --state->idle;
        if (!woken || state->ended)
            break;
        auto job = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        job.run();
        job = {};  // What the job owns goes before the thread looks for the next.
        lock.lock();
    }
    --state->threads;
}

void BlockingWork::post(Job job) {
    std::unique_lock lock(m_state->mutex);
    if (m_state->ended) {
        lock.unlock();
        job.refuse(ended_text);
        return;
    }
    m_state->queue.push_back(std::move(job));
    if (m_state->queue.size() > m_state->idle && m_state->threads < m_state->cap) {
        // With every signal blocked, as the workers have them: a signal never breaks
        // into a blocking call.
        auto started = spawn_signal_free_thread(thread_name, [state = m_state] { serve(state); });
        if (started) {
            ++m_state->threads;
        } else if (m_state->threads == 0) {
            // No thread will ever take it: the job hears why now.
            Job refused = std::move(m_state->queue.back());
            m_state->queue.pop_back();
            lock.unlock();
            refused.refuse(started.error());
            return;
        }
    }
    m_state->work_or_end.notify_one();
}

void BlockingWork::post_awaited(std::move_only_function<void()> job, Resume resume) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = ++m_state->last_job;
        m_state->awaiting.emplace(id, std::move(resume));
    }
    // Whoever comes first resumes the coroutine: the job's end, its refusal, or the
    // pool's end, which destroys it instead. The resume only posts to the context, and
    // it does so under the lock, so that the context's end, which takes the lock,
    // never meets a post still under way.
    const auto resume_once = [weak = std::weak_ptr<State>(m_state), id](std::optional<std::string> refusal) {
        const auto state = weak.lock();
        if (!state)
            return;
        std::lock_guard lock(state->mutex);
        const auto found = state->awaiting.find(id);
        if (found == state->awaiting.end())
            return;
        found->second(std::move(refusal));
        state->awaiting.erase(found);
    };
    post({.run =
              [job = std::move(job), resume_once]() mutable {
                  job();
                  resume_once(std::nullopt);
              },
          .refuse = [resume_once](std::string_view why) { resume_once(std::string(why)); }});
}

void BlockingWork::end() {
    std::deque<Job> dropped;
    std::map<std::uint64_t, Resume> abandoned;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ended = true;
        dropped.swap(m_state->queue);
        abandoned.swap(m_state->awaiting);
    }
    m_state->work_or_end.notify_all();
    // Destroyed here, outside the lock: that ends the awaiting coroutines.
}

}  // namespace fw
