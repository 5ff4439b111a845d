#pragma once
// A loopback HTTPS server for tests, with a certificate authority of its own: the
// client under test trusts ca_file() and reaches base_url().

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/base/result.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::peers {

class HttpsServer {
public:
    // Makes a test CA and a certificate for 127.0.0.1 and localhost, lets `add_routes`
    // register the handlers (Get, Post, content providers for streamed answers), then
    // serves them on a free port of 127.0.0.1 until the server is destroyed.
    static fw::Result<std::unique_ptr<HttpsServer>> start(const std::function<void(httplib::Server&)>& add_routes);

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    ~HttpsServer();

    // The PEM file of the CA that signed the server's certificate.
    std::filesystem::path ca_file() const { return m_dir / "ca.pem"; }
    std::uint16_t port() const { return m_port; }
    std::string base_url() const;  // https://127.0.0.1:PORT

private:
    HttpsServer() = default;
    TempDir m_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace zelv::peers
