/*
 * Gives Responder its answer-once rule. Every copy shares one Target, whose atomic flag is set by
 * the first resolve or reject. A plain callback is wrapped as a Target.
 */
#include "framework/ipc/invoke.hpp"

namespace fw {

namespace {

class SinkTarget final : public Responder::Target {
public:
    explicit SinkTarget(Responder::Sink sink) : m_sink(std::move(sink)) {}
    void answer(Outcome outcome, OrderedJson value) override {
        if (m_sink)
            m_sink(outcome, std::move(value));
    }

private:
    Responder::Sink m_sink;
};

}  // namespace

Responder::Responder(Sink sink) : m_target(std::make_shared<SinkTarget>(std::move(sink))) {}

void Responder::resolve(OrderedJson value) const { answer(Outcome::Resolved, std::move(value)); }

void Responder::reject(OrderedJson value) const { answer(Outcome::Rejected, std::move(value)); }

bool Responder::answered() const { return m_target && m_target->m_answered.load(); }

void Responder::answer(Outcome outcome, OrderedJson value) const {
    // exchange returns the previous flag, so only the first caller on any thread gets through. A
    // default Responder with no target drops every answer.
    if (!m_target || m_target->m_answered.exchange(true))
        return;
    m_target->answer(outcome, std::move(value));
}

void reject_with_message(const Invoke& invoke, std::string_view message) { invoke.reject(OrderedJson(std::string(message))); }

}  // namespace fw
