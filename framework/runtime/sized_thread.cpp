/*
 * Starts a POSIX thread with a chosen stack size and a name, running a plain function with its
 * argument, and gives back its handle as an unsigned long that join_thread waits on. The Start
 * record carries the function, argument and name to the new thread, whose thread_main owns and
 * frees it once run returns.
 */
#include "framework/runtime/sized_thread.hpp"

#include <pthread.h>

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
    // A failed stack-size call skips pthread_create but still destroys the attributes; on any
    // failure the unique_ptr frees the unused Start record.
    int error = pthread_attr_setstacksize(&attributes, stack_size);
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
