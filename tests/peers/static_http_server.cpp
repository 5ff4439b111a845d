#include "tests/peers/static_http_server.hpp"

#include <asio.hpp>

namespace zelv::peers {
namespace {

using asio::ip::tcp;

std::string response_for(const std::map<std::string, StaticPage>& pages, const std::string& head) {
    // The request line: METHOD SP TARGET SP VERSION.
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    // For "GET /frame.html?x=1 HTTP/1.1" the target is "/frame.html?x=1", which the next line cuts
    // to "/frame.html"; a head without a space gives an empty target.
    std::string target = first_space == std::string::npos ? "" : head.substr(first_space + 1, second_space - first_space - 1);
    target = target.substr(0, target.find('?'));
    const auto page = pages.find(target);
    if (page == pages.end()) {
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: " + page->second.media_type +
           "\r\nContent-Length: " + std::to_string(page->second.body.size()) + "\r\nConnection: close\r\n\r\n" +
           page->second.body;
}

}  // namespace

struct StaticHttpServer::State {
    std::map<std::string, StaticPage> pages;
    asio::io_context io;
    tcp::acceptor acceptor{io};

    void accept() {
        acceptor.async_accept([this](asio::error_code error, tcp::socket socket) {
            if (error) {
                return;
            }
            serve(std::make_shared<tcp::socket>(std::move(socket)));
            // Queues the next accept; after an error none is queued, so no more connections are
            // taken.
            accept();
        });
    }

    void serve(std::shared_ptr<tcp::socket> socket) {
        auto buffer = std::make_shared<std::string>();
        asio::async_read_until(*socket, asio::dynamic_buffer(*buffer), "\r\n\r\n",
                               [this, socket, buffer](asio::error_code error, std::size_t) {
                                   if (error) {
                                       return;
                                   }
                                   // Only the request line matters; headers and anything read past
                                   // the blank line are ignored, and each connection gets one
                                   // reply.
                                   auto reply = std::make_shared<std::string>(response_for(pages, *buffer));
                                   asio::async_write(*socket, asio::buffer(*reply),
                                                     [socket, reply](asio::error_code, std::size_t) {
                                                         asio::error_code ignored;
                                                         socket->shutdown(tcp::socket::shutdown_both, ignored);
                                                     });
                               });
    }
};

fw::Result<std::unique_ptr<StaticHttpServer>> StaticHttpServer::start(std::map<std::string, StaticPage> pages) {
    auto state = std::make_unique<State>();
    state->pages = std::move(pages);
    asio::error_code error;
    state->acceptor.open(tcp::v4(), error);
    if (!error) {
        state->acceptor.bind({asio::ip::address_v4::loopback(), 0}, error);
    }
    if (!error) {
        state->acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        return fw::fail("cannot listen on loopback: " + error.message());
    }
    state->accept();
    return std::unique_ptr<StaticHttpServer>(new StaticHttpServer(std::move(state)));
}

StaticHttpServer::StaticHttpServer(std::unique_ptr<State> state)
    : m_state(std::move(state)), m_thread([this] { m_state->io.run(); }) {}

StaticHttpServer::~StaticHttpServer() {
    // stop() makes run() return on the thread even while an accept is pending, so the join ends.
    m_state->io.stop();
    m_thread.join();
}

std::uint16_t StaticHttpServer::port() const { return m_state->acceptor.local_endpoint().port(); }

std::string StaticHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace zelv::peers
