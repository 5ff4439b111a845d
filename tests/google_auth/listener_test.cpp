// The redirect listener against a real TCP peer on loopback.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include "src/google_auth/listener.hpp"
#include "src/platform/tcp_connect.hpp"

namespace zelv {
namespace {

// 32 hexadecimal characters, the state each listener call compares against.
constexpr std::string_view state = "0123456789abcdef0123456789abcdef";
// The page is non-ASCII and contains CRLF, so the expected Content-Length must count bytes, not
// characters.
constexpr std::string_view page = "<!DOCTYPE html>\r\n<p>ç</p>\r\n";

std::uint16_t port_of(const OAuthListener& listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The listener may be bound to port 0, so the real port is read back from its socket.
    EXPECT_EQ(::getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

// Connects, sends `request`, then reads until the listener's side closes.
std::string browse(std::uint16_t port, const std::string& request) {
    auto address = platform::parse_socket_address("127.0.0.1:" + std::to_string(port));
    auto connection = platform::connect_with_timeout(*address, std::chrono::seconds(5));
    EXPECT_TRUE(connection) << connection.error();
    if (!connection)
        return {};
    if (!request.empty()) {
        EXPECT_EQ(::send(connection->get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    ::shutdown(connection->get(), SHUT_WR);
    std::string received;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::recv(connection->get(), buffer, sizeof buffer, 0);
        // Zero means the listener closed its side; an error also ends the read with whatever had
        // arrived.
        if (count <= 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

struct Outcome {
    // code is the listener's result; browser_saw holds every byte the listener sent back.
    fw::Result<std::string> code;
    std::string browser_saw;
};

Outcome redirect(const std::string& request, std::chrono::milliseconds give_up_after = oauth_redirect_wait) {
    // Port 0 lets the system pick a free port for each call.
    auto listener = bind_oauth_listener(0);
    EXPECT_TRUE(listener) << listener.error();
    listener->give_up_after = give_up_after;
    // The wait runs on its own thread because browse blocks until the listener closes; get()
    // returns before listener goes out of scope.
    auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_code(*listener, page, state); });
    std::string seen = browse(port_of(*listener), request);
    return {waiting.get(), seen};
}

TEST(OAuthListener, AnswersTheRedirectWithThePageAndGivesTheCode) {
    // The path is not /oauth2callback, yet the code is taken, so only the query's code and state
    // decide.
    const std::string request = "GET /elsewhere?code=4%2F0Ab&state=" + std::string(state) +
                                " HTTP/1.1\r\nHost: localhost:9180\r\nUser-Agent: test\r\n\r\n";
    auto outcome = redirect(request);
    ASSERT_TRUE(outcome.code) << outcome.code.error();
    // The code is percent-decoded: 4%2F0Ab becomes 4/0Ab.
    EXPECT_EQ(*outcome.code, "4/0Ab");
    EXPECT_EQ(outcome.browser_saw, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(page));
}

TEST(OAuthListener, ClosesWithoutAWordWhenTheLineHasNoCodeOfThisFlow) {
    const std::string lines[] = {
        "GET /oauth2callback?error=access_denied&state=" + std::string(state) + " HTTP/1.1\r\n",
        "GET /oauth2callback?code=a&state=ffffffffffffffffffffffffffffffff HTTP/1.1\r\n",
        "GET /oauth2callback?code=a HTTP/1.1\n",
        "GET /favicon.ico HTTP/1.1\r\n",
        "no line end",
        "",
    };
    for (const auto& line : lines) {
        auto outcome = redirect(line + "Host: localhost\r\n\r\n");
        ASSERT_FALSE(outcome.code) << line;
        // Without a newline, the listener's line runs on into the Host header up to its CRLF, so
        // the message shows both. The empty line thus reads as "Host: localhost\r\n".
        const std::string as_read = line.find('\n') == std::string::npos ? line + "Host: localhost\r\n" : line;
        EXPECT_EQ(outcome.code.error(), "Yetkilendirme kodu bulunamadı: " + as_read);
        EXPECT_EQ(outcome.browser_saw, "");
    }
    // An empty request followed at once by a half-close gives an empty line and the bare prefix.
    auto closed_at_once = redirect("");
    ASSERT_FALSE(closed_at_once.code);
    EXPECT_EQ(closed_at_once.code.error(), "Yetkilendirme kodu bulunamadı: ");
}

TEST(OAuthListener, RefusesALineOverTheBoundAndOneThatIsNotUtf8) {
    const std::string limit_text = "HTTP isteği okunamadı: istek satırı 8192 baytı aşıyor";
    // The first row's line end lies past the bound, and the second row has no line end at all;
    // both give the limit text. The third row holds a 0xff byte, which is never valid UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"GET /?code=" + std::string(9000, 'a') + " HTTP/1.1\r\n", limit_text},
        {std::string(20000, 'a'), limit_text},
        {"GET /?code=\xff&state=" + std::string(state) + " HTTP/1.1\r\n",
         "HTTP isteği okunamadı: stream did not contain valid UTF-8"},
    };
    for (const auto& [request, error] : cases) {
        auto outcome = redirect(request);
        ASSERT_FALSE(outcome.code);
        EXPECT_EQ(outcome.code.error(), error);
        EXPECT_EQ(outcome.browser_saw, "");
    }
    // A line of exactly the bound is still read.
    std::string at_bound = "GET /?state=" + std::string(state) + "&code=";
    // Pads the code so that the whole line, CRLF included, is exactly oauth_request_line_limit
    // bytes.
    at_bound += std::string(oauth_request_line_limit - at_bound.size() - std::string_view(" HTTP/1.1\r\n").size(), 'c');
    at_bound += " HTTP/1.1\r\n";
    ASSERT_EQ(at_bound.size(), oauth_request_line_limit);
    auto outcome = redirect(at_bound);
    ASSERT_TRUE(outcome.code) << outcome.code.error();
    // The bound minus 12 for "GET /?state=", 32 for the state, 6 for "&code=" and 11 for "
    // HTTP/1.1\r\n"; with the 8192 bytes named in the error text, that is 8131.
    EXPECT_EQ(outcome.code->size(), oauth_request_line_limit - 12 - 32 - 6 - 11);
}

TEST(OAuthListener, GivesUpWhenNoRedirectComes) {
    auto listener = bind_oauth_listener(0);
    ASSERT_TRUE(listener);
    // A short wait keeps the test fast; oauth_redirect_wait is used by default.
    listener->give_up_after = std::chrono::milliseconds(200);
    auto nobody = wait_for_oauth_code(*listener, page, state);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error(), "Tarayıcıdan yönlendirme beklenirken süre doldu; giriş akışı sonlandırıldı.");

    // A browser that connects but never sends its line meets the same limit.
    auto address = platform::parse_socket_address("127.0.0.1:" + std::to_string(port_of(*listener)));
    auto silent = platform::connect_with_timeout(*address, std::chrono::seconds(5));
    ASSERT_TRUE(silent);
    // An accepted connection that stays silent meets the same time limit and gives the same text.
    auto mute = wait_for_oauth_code(*listener, page, state);
    ASSERT_FALSE(mute);
    EXPECT_EQ(mute.error(), nobody.error());
}

TEST(OAuthListener, ABoundPortIsRefusedToASecondListener) {
    auto first = bind_oauth_listener(0);
    ASSERT_TRUE(first);
    // The first listener is still alive here, so binding its port again must fail.
    auto second = bind_oauth_listener(port_of(*first));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use (os error 98)");
}

}  // namespace
}  // namespace zelv
