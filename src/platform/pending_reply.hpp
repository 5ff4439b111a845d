#pragma once
// One bus call's reply on its way to the coroutine that awaits it. Whoever comes
// first, the reply on the bus thread or the waiter's cancellation on its executor,
// takes the handler; the other finds it gone.
//
// `Call` is the library's handle of the pending call, with `cancel()`. Cancelling
// takes the library's own lock, which its bus thread holds while it delivers a reply
// to `complete`: so the call is never cancelled while this holds its lock.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>

#include "framework/base/result.hpp"
#include "src/platform/pending_calls.hpp"

namespace zelv::platform {

inline constexpr const char* abandoned_call_text = "abandoned";

template <class T, class Handler, class Call>
class PendingReply final : public AbandonableCall {
public:
    explicit PendingReply(Handler handler) : m_handler(std::move(handler)) {}

    // A reply that is abandoned when the context of the handler's executor ends first.
    static std::shared_ptr<PendingReply> awaited_by(Handler handler) {
        auto pending = std::make_shared<PendingReply>(std::move(handler));
        asio::execution_context& context = asio::query(asio::get_associated_executor(*pending->m_handler), asio::execution::context);
        asio::use_service<PendingCalls>(context).track(pending);
        return pending;
    }

    asio::cancellation_slot slot() const { return asio::get_associated_cancellation_slot(*m_handler); }

    void remember(Call call) {
        std::lock_guard lock(m_mutex);
        m_call = std::move(call);
    }

    void complete(fw::Result<T> result) {
        std::optional<Handler> handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_handler) {
                handler.emplace(std::move(*m_handler));
                m_handler.reset();
            }
        }
        if (!handler)
            return;
        auto executor = asio::get_associated_executor(*handler);
        asio::post(executor, [handler = std::move(*handler), result = std::move(result)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(std::move(result));
        });
    }

    void abandon() override {
        Call call;
        {
            std::lock_guard lock(m_mutex);
            call = std::exchange(m_call, Call{});
        }
        call.cancel();
        complete(fw::fail(abandoned_call_text));
    }

private:
    std::mutex m_mutex;
    std::optional<Handler> m_handler;
    Call m_call;
};

}  // namespace zelv::platform
