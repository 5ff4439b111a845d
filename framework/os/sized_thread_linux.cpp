/*
 * Implements the thread starts declared next to SizedThread. start_thread builds pthread
 * attributes with an optional stack size and hands a heap Start to thread_main. That Start holds
 * the callback, its argument and a copy of the name, and thread_main uses it to name the thread
 * and run the callback. spawn_detached_thread boxes a move-only body and detaches the thread.
 * spawn_signal_free_thread masks every signal around that call so the child inherits a full mask.
 */
#include "framework/os/sized_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include "framework/os/os_error.hpp"

namespace fw::detail {

namespace {

struct Start {
    void (*run)(void*);
    void* argument;
    std::string name;
};

void* thread_main(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->run(start->argument);
    return nullptr;
}

}  // namespace

Result<unsigned long> start_thread(const std::string& name, std::size_t stack_size, void (*run)(void*), void* argument) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return fail(os_error_text(error));
    // A stack size of 0 skips the attribute call and keeps the default. A size the system refuses
    // fails here before any thread is made, and the Start is then freed by its unique_ptr.
    int error = stack_size == 0 ? 0 : pthread_attr_setstacksize(&attributes, stack_size);
    auto start = std::make_unique<Start>(Start{run, argument, name});
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, thread_main, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return fail(os_error_text(error));
    start.release();  // The thread owns it now.
    return static_cast<unsigned long>(thread);
}

void join_thread(unsigned long thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

}  // namespace fw::detail

namespace fw {

Status spawn_detached_thread(std::string name, std::move_only_function<void()> body) {
    auto owned = std::make_unique<std::move_only_function<void()>>(std::move(body));
    auto started = detail::start_thread(
        name, 0,
        [](void* argument) {
            std::unique_ptr<std::move_only_function<void()>> run(static_cast<std::move_only_function<void()>*>(argument));
            (*run)();
        },
        owned.get());
    // When the start fails, start_thread has already freed its own Start, and `owned` still frees
    // the body here.
    if (!started)
        return std::move(started).take_failure();
    owned.release();  // The thread owns it now.
    pthread_detach(static_cast<pthread_t>(*started));
    return ok();
}

Status spawn_signal_free_thread(std::string name, std::move_only_function<void()> body) {
    // The new thread inherits the mask in force while it is created.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto started = spawn_detached_thread(std::move(name), std::move(body));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace fw
