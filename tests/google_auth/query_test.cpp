// The code and state of a redirect's request line.

#include <gtest/gtest.h>

#include "src/google_auth/query.hpp"

namespace zelv {
namespace {

using namespace std::string_literals;

TEST(OAuthQuery, DecodesValuesCharacterByCharacter) {
    // Each escape becomes the character whose code point is its two hex digits, written as UTF-8,
    // so %C3%A7 yields two characters, not the bytes C3 A7; a plus becomes a space.
    const std::pair<std::string, std::string> cases[] = {
        {"4%2F0Ab"s, "4/0Ab"s},
        {"a+b"s, "a b"s},
        {"%zz"s, "%zz"s},
        {"x%5"s, "xP"s},         // The missing character counts as "0".
        {"x%"s, "x\0"s},         // Both missing: %00.
        {"%z"s, "%z0"s},         // Not hexadecimal: the three characters stay, the filled-in one too.
        {"%+A"s, "\n"s},         // A leading plus is a sign: +A is 10.
        {"%++1"s, "%++1"s},
        {"%-A"s, "%-A"s},
        {"%C3%A7"s, "\u00C3\u00A7"s},
        {"%e7"s, "\u00E7"s},
        {"%%41"s, "%%41"s},      // The characters after "%" are taken, not read again.
        {"ç%41"s, "çA"s},
        {"%ç1"s, "%ç1"s},
        {""s, ""s},
    };
    for (const auto& [value, decoded] : cases)
        EXPECT_EQ(decode_query_value(value), decoded) << value;
}

// Only a parameter named exactly code counts, so xcode does not. The first code wins, and an empty
// code is still a result. The line is accepted only when its first state parameter equals the
// expected state. An error answer or a line without a query gives nullopt.
TEST(OAuthQuery, TakesTheCodeOnlyWithTheFlowsState) {
    // The comparison is exact, so the uppercase copy of these 32 hex digits in one row is refused.
    constexpr std::string_view state = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* line;
        std::optional<std::string> code;
    };
    // Method, target and version may be split by runs of spaces, tabs or U+2003, and the final CR
    // LF is optional.
    const Case cases[] = {
        {"GET /oauth2callback?state=0123456789abcdef0123456789abcdef&code=4%2F0Ab&scope=x HTTP/1.1\r\n", "4/0Ab"},
        {"GET /any/path?code=c+d&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", "c d"},
        {"GET /?xcode=1&code=2&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", "2"},
        {"GET /?code=first&code=second&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", "first"},
        {"GET /?code=&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", ""},
        {"GET  \t/?code=a&state=0123456789abcdef0123456789abcdef\u2003HTTP/1.1", "a"},
        {"GET /?code=a&state=0123456789abcdef0123456789abcdef?code=b HTTP/1.1\r\n", "a"},
        {"GET /?state=0123456789abcdef0123456789abcdef&state=other&code=a HTTP/1.1\r\n", "a"},
        {"GET /?code=a&state=other&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", std::nullopt},
        {"GET /?code=a&state=0123456789ABCDEF0123456789ABCDEF HTTP/1.1\r\n", std::nullopt},
        {"GET /?code=a HTTP/1.1\r\n", std::nullopt},
        {"GET /?error=access_denied&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", std::nullopt},
        {"GET /oauth2callback HTTP/1.1\r\n", std::nullopt},
        {"GET\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(code_from_request_line(row.line, state), row.code) << row.line;
}

}  // namespace
}  // namespace zelv
