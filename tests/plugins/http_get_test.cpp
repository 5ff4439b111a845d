// The update download against a loopback HTTPS server.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "framework/plugins/updater/http_get.hpp"
#include "tests/peers/https_server.hpp"
#include "tests/peers/run_coroutine.hpp"

namespace zelv {
namespace {

// A handler of the body that throws (a progress event can run out of memory)
// ends the download with its text; nothing unwinds through curl.
TEST(HttpGet, AHandlerOfTheBodyThatThrowsEndsTheDownloadWithItsText) {
    auto server = peers::HttpsServer::start([](httplib::Server& routes) {
        routes.Get("/package", [](const httplib::Request&, httplib::Response& answer) {
            answer.set_content(std::string(64 * 1024, 'x'), "application/octet-stream");
        });
    });
    ASSERT_TRUE(server) << server.error();
    const fw::HttpGet request{.url = (*server)->base_url() + "/package",
                              .accept = "application/octet-stream",
                              .user_agent = "test",
                              .ca_file = (*server)->ca_file()};
    int chunks = 0;
    const fw::BodyChunkHandler on_chunk = [&](std::span<const std::uint8_t>,
                                              std::optional<std::uint64_t>) -> fw::Status {
        ++chunks;
        throw std::runtime_error("out of memory for the package");
    };
    asio::io_context io;
    const asio::any_io_executor executor = io.get_executor();
    std::optional<fw::Result<fw::HttpResponse>> response;
    asio::co_spawn(io, peers::store_result(response, fw::http_get(executor, request, on_chunk)),
                   [](std::exception_ptr escaped) { EXPECT_FALSE(escaped); });
    io.run();
    ASSERT_TRUE(response);
    ASSERT_FALSE(*response);
    EXPECT_EQ(response->error(), "the request to " + request.url + " failed: out of memory for the package");
    EXPECT_EQ(chunks, 1);
}

}  // namespace
}  // namespace zelv
