#include "framework/plugins/single_instance.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/app/process_arguments.hpp"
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
constexpr int io_timeout_seconds = 5;
// Another start may sit between bind and listen; give it this many short chances.
constexpr int claim_attempts = 100;
constexpr auto claim_pause = std::chrono::milliseconds(20);

std::string system_error(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

struct Endpoint {
    sockaddr_un address{};
    socklen_t length = 0;
};

Result<Endpoint> endpoint_for(std::string_view identifier) {
    auto name = FW_TRY(single_instance_endpoint_name(identifier, ::getuid()));
    Endpoint endpoint;
    endpoint.address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace.
    std::memcpy(endpoint.address.sun_path + 1, name.data(), name.size());
    endpoint.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return endpoint;
}

Result<UniqueFd> new_socket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(system_error("cannot create the single-instance socket"));
    return fd;
}

void set_timeouts(int fd) {
    timeval timeout{io_timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Result<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return fail(system_error("cannot read the peer's credentials"));
    return credentials.uid;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(system_error("cannot write to the other instance"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ok();
}

Status read_exactly(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        auto got = ::recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return fail("the other instance closed the connection");
        if (got < 0)
            return fail(system_error("cannot read from the other instance"));
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return ok();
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
    FW_TRY(read_exactly(fd, header, sizeof header));
    auto size = read_u32({header, sizeof header});
    if (size > max_frame_bytes)
        return fail("the hand-over is too large");
    std::string body(size, '\0');
    FW_TRY(read_exactly(fd, body.data(), body.size()));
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
    FW_TRY(write_all(fd, encode_handover(program_arguments(), error ? std::string() : cwd.string())));
    char answer = 0;
    FW_TRY(read_exactly(fd, &answer, 1));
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

void serve(const Listener& listener, int fd, const std::weak_ptr<AppCore>& core) {
    set_timeouts(fd);
    auto owner = peer_uid(fd);
    if (!owner || *owner != ::getuid())
        return;
    auto handover = read_handover(fd);
    if (!handover)
        return;
    auto shared = core.lock();
    if (!shared)
        return;
    AppHandle app(std::move(shared));
    app.post_to_main([app, callback = listener.callback, handover = std::move(handover).value()]() mutable {
        callback(app, std::move(handover.args), std::move(handover.cwd));
    });
    (void)write_all(fd, std::string_view(&acknowledgement, 1));
}

void accept_loop(const std::shared_ptr<Listener>& listener, const std::weak_ptr<AppCore>& core) {
    while (!listener->stopping) {
        UniqueFd connection(::accept4(listener->fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (listener->stopping)
                return;
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(claim_pause);
            continue;
        }
        serve(*listener, connection.get(), core);
    }
}

// One connection attempt to a running instance: hands this start over and ends the
// process, or tells the caller to go on.
Status hand_over_and_end(int fd) {
    set_timeouts(fd);
    // The endpoint's name is public: only hand our command line to an instance of our
    // own user. One of another user holds the name to no purpose, so this start runs on
    // without the single-instance guarantee rather than not at all.
    auto owner = FW_TRY(peer_uid(fd));
    if (owner != ::getuid()) {
        std::fprintf(stderr, "the single-instance endpoint is held by user %u; running without it\n",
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
        ::shutdown(m_listener->fd.get(), SHUT_RDWR);
        // The acceptor may itself drop the last handle to the application, and a thread
        // cannot join itself; it ends on its own, holding what it uses.
        if (m_acceptor.get_id() == std::this_thread::get_id())
            m_acceptor.detach();
        else if (m_acceptor.joinable())
            m_acceptor.join();
    }

    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        auto endpoint = FW_TRY(endpoint_for(app.context().identifier));
        for (int attempt = 0; attempt < claim_attempts; ++attempt) {
            auto client = FW_TRY(new_socket());
            if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0)
                return hand_over_and_end(client.get());
            if (errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN)
                return fail(system_error("cannot reach the single-instance endpoint"));
            auto fd = FW_TRY(new_socket());
            if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0) {
                if (::listen(fd.get(), SOMAXCONN) != 0)
                    return fail(system_error("cannot listen on the single-instance endpoint"));
                m_listener = std::make_shared<Listener>();
                m_listener->fd = std::move(fd);
                m_listener->callback = m_callback;
                std::weak_ptr<AppCore> core = app.core();
                m_acceptor = std::thread([listener = m_listener, core] { accept_loop(listener, core); });
                return ok();
            }
            if (errno != EADDRINUSE)
                return fail(system_error("cannot claim the single-instance endpoint"));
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
    // sun_path holds 108 bytes, the leading NUL of the abstract namespace included.
    if (name.size() > sizeof(sockaddr_un::sun_path) - 1)
        return fail(fmt::format("the application identifier `{}` is too long for a single-instance endpoint",
                                identifier));
    return name;
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace fw
