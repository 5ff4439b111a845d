// The loopback HTTPS peer: trusted through its own CA under both loopback names,
// refused without it, and able to stream an answer.

#include <gtest/gtest.h>

#include "tests/peers/https_server.hpp"

namespace zelv::peers {
namespace {

// Registers three routes. On failure it records a non-fatal expectation and returns nullptr, so
// callers must check the pointer.
std::unique_ptr<HttpsServer> start_server() {
    auto server = HttpsServer::start([](httplib::Server& routes) {
        routes.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        routes.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.body, "text/plain");
        });
        routes.Get("/stream", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t offset, httplib::DataSink& sink) {
                                                      // The provider is called with the count of bytes
                                                      // sent so far; at 3000 it ends the stream.
                                                      if (offset >= 3000) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      // offset / 1000 picks the letter: offset 0 gives
                                                      // 'a', 1000 gives 'b' and 2000 gives 'c', so the
                                                      // body is three 1000-byte runs.
                                                      const std::string part(1000, static_cast<char>('a' + offset / 1000));
                                                      return sink.write(part.data(), part.size());
                                                  });
        });
    });
    EXPECT_TRUE(server) << server.error();
    return server ? std::move(*server) : nullptr;
}

TEST(HttpsServer, AnswersUnderBothLoopbackNamesThroughItsCa) {
    auto server = start_server();
    ASSERT_TRUE(server);
    // base_url uses the IPv4 literal, while the loop below shows that the certificate also covers
    // localhost.
    EXPECT_EQ(server->base_url(), "https://127.0.0.1:" + std::to_string(server->port()));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // A fresh client per host with verification on, so a certificate lacking either name would
        // make that host's Get fail.
        httplib::SSLClient client(host, server->port());
        client.set_ca_cert_path(server->ca_file().c_str());
        client.enable_server_certificate_verification(true);
        auto hello = client.Get("/hello");
        ASSERT_TRUE(hello) << host << ": " << httplib::to_string(hello.error());
        EXPECT_EQ(hello->body, "hello");
        auto echo = client.Post("/echo", "a=1&b=2", "application/x-www-form-urlencoded");
        ASSERT_TRUE(echo) << host;
        EXPECT_EQ(echo->body, "a=1&b=2");
        auto stream = client.Get("/stream");
        ASSERT_TRUE(stream) << host;
        EXPECT_EQ(stream->body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
    }
}

TEST(HttpsServer, IsRefusedByAClientThatDoesNotTrustItsCa) {
    auto server = start_server();
    ASSERT_TRUE(server);
    httplib::SSLClient client("127.0.0.1", server->port());
    // A CA path that does not exist leaves the client nothing to trust, so the handshake must
    // fail.
    client.set_ca_cert_path("/nonexistent");
    client.enable_server_certificate_verification(true);
    auto hello = client.Get("/hello");
    EXPECT_FALSE(hello);
}

}  // namespace
}  // namespace zelv::peers
