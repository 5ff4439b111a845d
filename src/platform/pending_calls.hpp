#pragma once
// The bus calls still pending on one execution context, such as the runtime's worker
// pool. A context that ends destroys the handlers it holds, but not those that a bus
// call holds: that call's reply would later be posted into the freed context, and its
// handler (the awaiting coroutine, with the central it owns) would end on the bus
// thread. So as the context shuts down, each call still pending is abandoned: it is
// cancelled on the bus, and its handler goes back to the context, which destroys it
// on the thread that ends the context.
//
// The first bus call is made from a coroutine already on its strand, so this service
// is made after the strands' and shuts down before them (the newest service first).

#include <memory>
#include <mutex>
#include <vector>

#include <asio/execution_context.hpp>

namespace zelv::platform {

class AbandonableCall {
public:
    // Cancels the call on the bus and hands its handler back to its executor.
    virtual void abandon() = 0;

protected:
    ~AbandonableCall() = default;
};

class PendingCalls final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit PendingCalls(asio::execution_context& context) : service(context) {}

    // Abandons the call when the context ends while it is still there.
    void track(std::weak_ptr<AbandonableCall> call);

private:
    void shutdown() override;

    std::mutex m_mutex;
    std::vector<std::weak_ptr<AbandonableCall>> m_calls;
};

}  // namespace zelv::platform
