#include "tests/peers/loopback.hpp"

#include <asio.hpp>

namespace zelv::peers {

fw::Result<std::uint16_t> free_loopback_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    acceptor.open(asio::ip::tcp::v4(), error);
    if (!error) {
        acceptor.bind({asio::ip::address_v4::loopback(), 0}, error);
    }
    if (error) {
        return fw::fail("no free loopback port: " + error.message());
    }
    return acceptor.local_endpoint().port();
}

}  // namespace zelv::peers
