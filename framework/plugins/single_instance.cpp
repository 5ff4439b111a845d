#include "framework/plugins/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/app/process_arguments.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/os/local_socket.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "single-instance";
constexpr std::string_view endpoint_busy_text = "the single-instance endpoint stayed busy";
// A hand-over carries a command line, not a file: anything larger is refused.
constexpr std::uint32_t max_frame_bytes = 1u << 20;
constexpr char acknowledgement = 'A';
// Neither side waits longer than this on the other, so a stuck peer cannot hang a start
// or the running instance's endpoint.
constexpr std::chrono::seconds io_timeout{5};
// Another start may sit between bind and listen; give it this many short chances.
constexpr int claim_attempts = 100;
constexpr auto claim_pause = std::chrono::milliseconds(20);

Status write_to_other_instance(int fd, std::string_view bytes) {
    if (auto sent = send_all(fd, bytes); !sent)
        return fail(fmt::format("cannot write to the other instance: {}", sent.error()));
    return ok();
}

Status read_from_other_instance(int fd, std::span<char> buffer) {
    if (auto received = receive_exactly(fd, buffer); !received)
        return fail(fmt::format("cannot read from the other instance: {}", received.error()));
    return ok();
}

Result<uid_t> other_instance_user(int fd) {
    auto user = peer_user(fd);
    if (!user)
        return fail(fmt::format("cannot read the peer's credentials: {}", user.error()));
    return *user;
}

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t read_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index)
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    return value;
}

// The frame is binary, not JSON, so that arguments that are not UTF-8 cross unchanged:
// a four-byte big-endian length, then each text as a four-byte length and its bytes,
// the arguments first and the working directory last.
std::string encode_handover(const std::vector<std::string>& args, const std::string& cwd) {
    std::string body;
    for (const auto& text : args) {
        append_u32(body, static_cast<std::uint32_t>(text.size()));
        body += text;
    }
    append_u32(body, static_cast<std::uint32_t>(cwd.size()));
    body += cwd;
    std::string frame;
    append_u32(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

struct Handover {
    std::vector<std::string> args;
    std::string cwd;
};

Result<Handover> read_handover(int fd) {
    char header[4];
    FW_TRY(read_from_other_instance(fd, header));
    auto size = read_u32({header, sizeof header});
    if (size > max_frame_bytes)
        return fail("the hand-over is too large");
    std::string body(size, '\0');
    FW_TRY(read_from_other_instance(fd, body));
    std::vector<std::string> texts;
    std::string_view rest = body;
    while (!rest.empty()) {
        if (rest.size() < 4)
            return fail("the hand-over is cut short");
        auto length = read_u32(rest);
        rest.remove_prefix(4);
        if (length > rest.size())
            return fail("the hand-over is cut short");
        texts.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    if (texts.empty())
        return fail("the hand-over has no working directory");
    Handover handover;
    handover.cwd = std::move(texts.back());
    texts.pop_back();
    handover.args = std::move(texts);
    return handover;
}

Status hand_over(int fd) {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    FW_TRY(write_to_other_instance(fd, encode_handover(program_arguments(), error ? std::string() : cwd.string())));
    char answer = 0;
    FW_TRY(read_from_other_instance(fd, std::span(&answer, 1)));
    if (answer != acknowledgement)
        return fail("the running instance did not acknowledge the hand-over");
    return ok();
}

// What the acceptor thread uses. Shared with it rather than borrowed from the plugin:
// the thread may outlive the plugin (see the destructor).
struct Listener {
    UniqueFd fd;
    std::atomic<bool> stopping{false};
    SecondInstanceCallback callback;
};

void serve(const Listener& listener, int fd, const WeakAppHandle& weak_app) {
    limit_waits(fd, io_timeout);
    auto owner = peer_user(fd);
    if (!owner || *owner != this_user())
        return;
    auto handover = read_handover(fd);
    if (!handover)
        return;
    auto app = weak_app.lock();
    if (!app)
        return;
    app->post_to_main([app = *app, callback = listener.callback, handover = std::move(handover).value()]() mutable {
        callback(app, std::move(handover.args), std::move(handover.cwd));
    });
    (void)send_all(fd, std::string_view(&acknowledgement, 1));
}

void accept_loop(const std::shared_ptr<Listener>& listener, const WeakAppHandle& weak_app) {
    while (!listener->stopping) {
        auto connection = accept_local_connection(listener->fd.get());
        if (!connection) {
            if (listener->stopping)
                return;
            std::this_thread::sleep_for(claim_pause);
            continue;
        }
        serve(*listener, connection->get(), weak_app);
    }
}

// One connection attempt to a running instance: hands this start over and ends the
// process, or tells the caller to go on.
Status hand_over_and_end(int fd) {
    limit_waits(fd, io_timeout);
    // The endpoint's name is public: only hand our command line to an instance of our
    // own user. One of another user holds the name to no purpose, so this start runs on
    // without the single-instance guarantee rather than not at all.
    auto owner = FW_TRY(other_instance_user(fd));
    if (owner != this_user()) {
        print_to_stderr("the single-instance endpoint is held by user {}; running without it",
                        static_cast<unsigned>(owner));
        return ok();
    }
    if (auto handed = hand_over(fd); !handed)
        return fail(fmt::format("cannot hand this start over to the running instance: {}", handed.error()));
    std::fflush(nullptr);
    std::_Exit(0);
}

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}

    ~SingleInstancePlugin() override {
        if (!m_listener)
            return;
        m_listener->stopping = true;
        // Wakes the blocked accept, which then fails and ends the thread.
        stop_listening(m_listener->fd.get());
        // The acceptor may itself drop the last handle to the application, and a thread
        // cannot join itself; it ends on its own, holding what it uses.
        if (m_acceptor.get_id() == std::this_thread::get_id())
            m_acceptor.detach();
        else if (m_acceptor.joinable())
            m_acceptor.join();
    }

    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        auto name = FW_TRY(single_instance_endpoint_name(app.context().identifier, this_user()));
        for (int attempt = 0; attempt < claim_attempts; ++attempt) {
            auto running = connect_local_socket(name);
            if (!running)
                return fail(fmt::format("cannot reach the single-instance endpoint: {}", running.error()));
            if (*running)
                return hand_over_and_end(running->value().get());
            auto claimed = listen_local_socket(name);
            if (!claimed)
                return fail(fmt::format("cannot claim the single-instance endpoint: {}", claimed.error()));
            if (*claimed) {
                m_listener = std::make_shared<Listener>();
                m_listener->fd = std::move(claimed->value());
                m_listener->callback = m_callback;
                m_acceptor = std::thread([listener = m_listener, weak_app = WeakAppHandle(app)] {
                    accept_loop(listener, weak_app);
                });
                return ok();
            }
            std::this_thread::sleep_for(claim_pause);
        }
        return fail(std::string(endpoint_busy_text));
    }

private:
    SecondInstanceCallback m_callback;
    std::shared_ptr<Listener> m_listener;
    std::thread m_acceptor;
};

}  // namespace

Result<std::string> single_instance_endpoint_name(std::string_view identifier, uid_t uid) {
    if (identifier.empty())
        return fail("the application identifier is empty");
    auto name = fmt::format("{}/single-instance/{}", identifier, uid);
    if (name.size() > local_socket_name_limit())
        return fail(fmt::format("the application identifier `{}` is too long for a single-instance endpoint",
                                identifier));
    return name;
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace fw
