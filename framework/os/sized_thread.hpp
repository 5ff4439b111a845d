#pragma once
// An operating-system thread with a name and a stack size of its own, whose
// result travels back through the join.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/result.hpp"

namespace fw {

template <class T>
class SizedThread {
public:
    // Waits for the thread and gives the body's result.
    T join();

private:
    template <class U>
    friend Result<SizedThread<U>> spawn_sized_thread(std::string name, std::size_t stack_size, std::function<U()> body);

    struct Shared {
        std::function<T()> body;
        std::optional<T> result;
        std::string name;
    };
    unsigned long m_thread = 0;
    std::shared_ptr<Shared> m_shared;
};

// Starts a thread with the system's default stack size that nobody joins; the body
// owns what it captured. The failure text is the system's; the body is then dropped.
Status spawn_detached_thread(std::string name, std::move_only_function<void()> body);

// The same for a service thread of the framework's own, created with every signal
// blocked: signals go to the threads that handle them, and never interrupt it.
Status spawn_signal_free_thread(std::string name, std::move_only_function<void()> body);

namespace detail {
// Starts `run(argument)` on a new thread; gives the thread id or the system's error text.
// A stack size of 0 keeps the system's default.
Result<unsigned long> start_thread(const std::string& name, std::size_t stack_size, void (*run)(void*), void* argument);
void join_thread(unsigned long thread);
}  // namespace detail

template <class T>
Result<SizedThread<T>> spawn_sized_thread(std::string name, std::size_t stack_size, std::function<T()> body) {
    SizedThread<T> thread;
    thread.m_shared = std::make_shared<typename SizedThread<T>::Shared>();
    thread.m_shared->body = std::move(body);
    thread.m_shared->name = std::move(name);
    auto* shared = thread.m_shared.get();
    auto started = detail::start_thread(
        thread.m_shared->name, stack_size,
        [](void* argument) {
            auto* state = static_cast<typename SizedThread<T>::Shared*>(argument);
            state->result.emplace(state->body());
        },
        shared);
    if (!started)
        return std::move(started).take_failure();
    thread.m_thread = *started;
    return thread;
}

template <class T>
T SizedThread<T>::join() {
    detail::join_thread(m_thread);
    return std::move(*m_shared->result);
}

}  // namespace fw
