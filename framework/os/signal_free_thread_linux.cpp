/*
 * Starts a detached pthread that runs with every signal blocked. It does this by masking all
 * signals on the calling thread around pthread_create, so the child inherits the full mask, and
 * then restoring the caller's mask. A heap ThreadStart carries the name and the body across to the
 * new thread. The name is kept only as a pointer, so it must stay valid until the new thread has
 * set it.
 */
#include "framework/os/signal_free_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include <memory>

#include "framework/os/os_error.hpp"

namespace fw {

namespace {

struct ThreadStart {
    const char* name;
    std::function<void()> body;
};

}  // namespace

Status start_signal_free_thread(const char* name, std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    // The new thread inherits the mask in force while it is created.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int error = ::pthread_create(
        &thread, nullptr,
        [](void* data) -> void* {
            // Taking the pointer back into a unique_ptr frees the start data once the body
            // returns.
            const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(data));
            ::pthread_setname_np(::pthread_self(), start->name);
            start->body();
            return nullptr;
        },
        start.get());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0)
        return fail(os_error_text(error));
    start.release();  // The thread owns it now.
    ::pthread_detach(thread);
    return ok();
}

}  // namespace fw
