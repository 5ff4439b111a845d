// The token exchange against a loopback HTTPS provider with a test CA.

#include <gtest/gtest.h>

#include <mutex>

#include "src/google_auth/exchange.hpp"
#include "tests/peers/https_server.hpp"

namespace zelv {
namespace {

// One record per POST that reaches /token.
struct SeenRequest {
    std::string body;
    std::string content_type;
};

// Starts a loopback HTTPS server with two routes. /token records each request and answers with
// m_answer. /refused always answers 400 with an invalid_grant body.
class TokenExchange : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = peers::HttpsServer::start([this](httplib::Server& routes) {
            routes.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
                // The handler runs on the server's threads, so every write to m_seen is made under
                // the mutex.
                std::lock_guard lock(m_mutex);
                m_seen.push_back({request.body, request.get_header_value("Content-Type")});
                response.set_content(m_answer, "application/json");
            });
            routes.Post("/refused", [](const httplib::Request&, httplib::Response& response) {
                response.status = 400;
                response.set_content(R"({"error":"invalid_grant"})", "application/json");
            });
        });
        ASSERT_TRUE(server) << server.error();
        m_server = std::move(*server);
    }

    // The secret holds '&', a space and '+' so the form encoding is exercised. With trusted false
    // no CA file is passed, and the test server's certificate then fails verification.
    GoogleAuthSettings settings(const std::string& path, bool trusted = true) const {
        return {"123456789012-x.apps.googleusercontent.com", "GOCSPX-s3cr&t +",
                m_server->base_url() + "/o/oauth2/v2/auth", m_server->base_url() + path,
                trusted ? std::optional(m_server->ca_file().string()) : std::nullopt};
    }

    std::unique_ptr<peers::HttpsServer> m_server;
    std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    // Default token body; RefusesABodyThatIsNotUtf8 replaces it before its call.
    std::string m_answer = R"({"id_token":"eyJ"})";
};

TEST_F(TokenExchange, PostsTheFormInOrderAndGivesTheBody) {
    // The code "4/0Ab ç" must be form-encoded as 4%2F0Ab+%C3%A7: '/' becomes %2F, the space
    // becomes '+', and ç becomes its UTF-8 bytes C3 A7.
    auto body = exchange_code_for_tokens(settings("/token"), sign_in_flow, "4/0Ab ç", "verifier-1");
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, R"({"id_token":"eyJ"})");
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].body,
              "code=4%2F0Ab+%C3%A7&client_id=123456789012-x.apps.googleusercontent.com&client_secret=GOCSPX-s3cr%26t+%2B"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A9181%2Foauth2callback&grant_type=authorization_code"
              "&code_verifier=verifier-1");
    EXPECT_EQ(m_seen[0].content_type, "application/x-www-form-urlencoded");
}

TEST_F(TokenExchange, FailsWithTheClientsDescription) {
    auto refused = exchange_code_for_tokens(settings("/refused"), drive_linking_flow, "", "v");
    ASSERT_FALSE(refused);
    // The HTTP client's own message follows the fixed Turkish prefix.
    EXPECT_EQ(refused.error(), "Token exchange isteği başarısız: The requested URL returned error: 400");

    auto untrusted = exchange_code_for_tokens(settings("/token", false), drive_linking_flow, "c", "v");
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("Token exchange isteği başarısız: SSL certificate problem"))
        << untrusted.error();
    // /refused records nothing, and the untrusted call fails during the TLS handshake, so no
    // request is recorded.
    EXPECT_TRUE(m_seen.empty());

    auto nobody = settings("/token");
    // Nothing listens on port 1, so the connection itself is refused.
    nobody.token_endpoint = "https://127.0.0.1:1/token";
    auto refused_connect = exchange_code_for_tokens(nobody, drive_linking_flow, "c", "v");
    ASSERT_FALSE(refused_connect);
    EXPECT_TRUE(refused_connect.error().starts_with("Token exchange isteği başarısız: Failed to connect to 127.0.0.1 port 1"))
        << refused_connect.error();
}

TEST_F(TokenExchange, RefusesABodyThatIsNotUtf8) {
    // The byte 0xFF never occurs in valid UTF-8, so the body must be rejected after it arrives.
    m_answer = "{\"id_token\":\"\xff\"}";
    auto body = exchange_code_for_tokens(settings("/token"), sign_in_flow, "c", "v");
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "Token yanıtı okunamadı: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace zelv
