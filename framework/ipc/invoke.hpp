#pragma once
// One call of the page: command name, JSON arguments, who sent it, and the means
// to answer it exactly once from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace fw {

using Json = nlohmann::json;
// Answers and event payloads keep the order in which their members were inserted,
// so records reach the page in declaration order.
using OrderedJson = nlohmann::ordered_json;

enum class Outcome { Resolved, Rejected };

// Copies share one answer: the first resolve or reject wins, later ones are dropped.
class Responder {
public:
    // Where a call's answer goes: told at most once, on the thread that answers.
    class Target {
    public:
        virtual ~Target() = default;
        virtual void answer(Outcome outcome, OrderedJson value) = 0;

    protected:
        // For a target that answers a call nobody answered: takes its one answer, or
        // false when it was given already.
        bool take_unanswered() { return !m_answered.exchange(true); }

    private:
        friend class Responder;
        std::atomic<bool> m_answered{false};
    };
    using Sink = std::function<void(Outcome, OrderedJson)>;

    Responder() = default;
    explicit Responder(std::shared_ptr<Target> target) : m_target(std::move(target)) {}
    explicit Responder(Sink sink);

    void resolve(OrderedJson value) const;
    void reject(OrderedJson value) const;
    bool answered() const;

private:
    void answer(Outcome outcome, OrderedJson value) const;

    std::shared_ptr<Target> m_target;
};

struct Invoke {
    std::string command;
    Json args = Json::object();
    std::string window_label;
    std::string origin;  // Scheme, host and port of the sending page, as the native side saw it.
    Responder responder;

    void resolve(OrderedJson value) const { responder.resolve(std::move(value)); }
    void reject(OrderedJson value) const { responder.reject(std::move(value)); }
};

// The refusal of a call whose command broke off: the command's name, then why.
inline constexpr std::string_view command_failed_text = "command `{}` failed: {}";

// A command's error text becomes its rejection value: a JSON string.
void reject_with_message(const Invoke& invoke, std::string_view message);

// Resolves with the value of a body's result, or rejects with its error text.
template <class T>
void answer_with(const Invoke& invoke, Result<T> result) {
    if (result)
        invoke.resolve(std::move(result).value());
    else
        reject_with_message(invoke, result.error());
}

}  // namespace fw
