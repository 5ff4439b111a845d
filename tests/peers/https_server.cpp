#include "tests/peers/https_server.hpp"

#include <chrono>
#include <fstream>
#include <vector>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

fw::Status run_openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // run_captured uses its default environment and 60 s timeout; openssl's stderr becomes part of
    // the failure text.
    const CapturedRun run = run_captured(argv);
    if (run.exit_code != 0) {
        // arguments.front() names the openssl subcommand (req or x509); every caller here passes
        // at least one argument.
        return fw::fail("openssl " + arguments.front() + " failed: " + run.err);
    }
    return {};
}

// A CA certificate, then a server certificate it signs, valid for both loopback names.
// EC keys: they are made in a few milliseconds where RSA keys take far longer.
fw::Status make_certificates(const std::filesystem::path& dir) {
    // This gives the full path of a named file in dir as a string.
    const auto file = [&dir](const char* name) { return (dir / name).string(); };
    const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca{"req", "-x509"};
    ca.insert(ca.end(), ec_key.begin(), ec_key.end());
    // With -x509, req makes a self-signed certificate. basicConstraints and keyUsage mark it as a
    // CA allowed to sign certificates, which TLS clients check on the chain.
    ca.insert(ca.end(), {"-keyout", file("ca.key"), "-out", file("ca.pem"), "-days", "2", "-subj", "/CN=zelv test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    FW_TRY(run_openssl(ca));
    std::vector<std::string> request{"req"};
    request.insert(request.end(), ec_key.begin(), ec_key.end());
    request.insert(request.end(),
                   {"-keyout", file("server.key"), "-out", file("server.csr"), "-subj", "/CN=localhost"});
    FW_TRY(run_openssl(request));
    std::ofstream(file("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                         "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    // The CA signs the request, and -CAcreateserial writes a serial file beside ca.pem because
    // none exists yet.
    return run_openssl({"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
                        "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext")});
}

}  // namespace

fw::Result<std::unique_ptr<HttpsServer>> HttpsServer::start(const std::function<void(httplib::Server&)>& add_routes) {
    // new is used because the default constructor is private and make_unique cannot reach it.
    std::unique_ptr<HttpsServer> server(new HttpsServer());
    FW_TRY(make_certificates(server->m_dir.path()));
    server->m_server = std::make_unique<httplib::SSLServer>((server->m_dir / "server.pem").c_str(),
                                                            (server->m_dir / "server.key").c_str());
    if (!server->m_server->is_valid()) {
        return fw::fail("the HTTPS server cannot load its certificate");
    }
    add_routes(*server->m_server);
    // Binding before listening makes the port known at once while the system picks a free one; a
    // result of 0 or less means binding failed.
    const int port = server->m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        return fw::fail("the HTTPS server cannot bind a loopback port");
    }
    server->m_port = static_cast<std::uint16_t>(port);
    httplib::SSLServer& running = *server->m_server;
    // The lambda holds a reference to the SSLServer, which lives on the heap behind the
    // unique_ptr, so returning the pointer does not move it.
    server->m_thread = std::thread([&running] { running.listen_after_bind(); });
    // start returns only once the server reports running, so the test's first request does not
    // reach a socket nobody serves yet.
    if (!wait_until(std::chrono::seconds(10), [&running] { return running.is_running(); })) {
        return fw::fail("the HTTPS server does not start listening");
    }
    return server;
}

HttpsServer::~HttpsServer() {
    if (m_thread.joinable()) {
        // stop() before the loop runs would be lost, and the join would never end.
        wait_until(std::chrono::seconds(10), [this] { return m_server->is_running(); });
        m_server->stop();
        m_thread.join();
    }
}

std::string HttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

}  // namespace zelv::peers
