#include "framework/ipc/invoke.hpp"

namespace fw {

Responder::Responder(Sink sink) : m_shared(std::make_shared<Shared>()) { m_shared->sink = std::move(sink); }

void Responder::resolve(OrderedJson value) const { answer(Outcome::Resolved, std::move(value)); }

void Responder::reject(OrderedJson value) const { answer(Outcome::Rejected, std::move(value)); }

bool Responder::answered() const { return m_shared && m_shared->answered.load(); }

void Responder::answer(Outcome outcome, OrderedJson value) const {
    if (!m_shared || m_shared->answered.exchange(true))
        return;
    if (m_shared->sink)
        m_shared->sink(outcome, std::move(value));
}

void reject_with_message(const Invoke& invoke, std::string_view message) { invoke.reject(OrderedJson(std::string(message))); }

}  // namespace fw
