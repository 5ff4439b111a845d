#include "framework/base/url.hpp"

#include <gtest/gtest.h>

#include "tests/base/node_reference.hpp"

namespace fw {
namespace {

using Json = nlohmann::json;

// The fields as Node's URL names them, so that a row compares in one step.
Json describe(const Url& url) {
    const std::string port = url.port() ? std::to_string(*url.port()) : "";
    const auto prefixed = [](const char* prefix, const std::optional<std::string>& part) {
        return part && !part->empty() ? prefix + *part : std::string();
    };
    Json pairs = Json::array();
    for (const auto& [name, value] : url.query_pairs())
        pairs.push_back({name, value});
    return {
        {"href", url.href()},
        {"protocol", url.scheme() + ":"},
        {"username", url.username()},
        {"password", url.password()},
        {"host", url.host() + (port.empty() ? "" : ":" + port)},
        {"hostname", url.host()},
        {"port", port},
        {"pathname", url.path()},
        {"search", prefixed("?", url.query())},
        {"hash", prefixed("#", url.fragment())},
        {"origin", url.origin()},
        {"pairs", pairs},
    };
}

const char* const links[] = {
    // Password-reset links, well-formed and not.
    "zorvanta://reset-password?token=abc",
    "zorvanta://reset-password/?token=abc",
    "zorvanta://x/reset-password/?token=a+b%20c",
    "zorvanta://Reset-Password?token=1",
    "ZORVANTA://reset-password?token=1",
    "zorvanta:reset-password?token=1",
    "zorvanta:/reset-password?token=1",
    "zorvanta:///reset-password?token=1",
    "zorvanta://reset-password?token=&token=2",
    "zorvanta://reset-password?Token=1&token=%E2%82%AC&token=3",
    "zorvanta://reset-password?token=%zz%2",
    "zorvanta://reset-password?token=a=b&x",
    "zorvanta://reset-password?token=x#token=y",
    "zorvanta://reset-password?token=<'\" `>",
    "  zorvanta://reset-password?token=x \n",
    "zorvanta://re\tset-pass\nword?tok\ren=x",
    "zorvanta://reset%2Dpassword?token=x",
    "zorvanta://résé/ü?ü=ü#ü",
    "zorvanta://user:pa:ss@reset-password:0/?token=x",
    "zorvanta://host:99999/",
    "zorvanta://host:12a/",
    "zorvanta://a b/",
    "zorvanta://a%zz/",
    "zorvanta://[::1]/",
    "zorvanta://[::1/",
    "zorvanta://\\x/",
    "zorvanta://x/a/./b/../../c/%2e%2E/d/.",
    "zorvanta://x/a\\b",
    "zorvanta:/.//p",
    "zorvanta:",
    "zorvanta://",
    "reset-password?token=1",
    "//reset-password?token=1",
    "1zorvanta://reset-password",
    "",
    // Special schemes.
    "https://example.com:443/a/../b?x#y",
    "https://Example.COM:8443/%7e/?a='b'#c d",
    "HTTP://example.com:80",
    "http://example.com:",
    "http://example.com:00080/",
    "ws://example.com:80/",
    "wss://example.com:443/",
    "ftp://example.com:21/",
    "http://user:pass@example.com/",
    "http://us er:p@ss@example.com/",
    "http://:pass@example.com/",
    "http://user@/",
    "http://@example.com/",
    "http://",
    "http:",
    "http:/example.com",
    "http:\\\\example.com\\a\\b",
    "http:///example.com/",
    "http://example.com/a b/c%20d/<>\"`{}|^",
    "http://example.com?q=1",
    "http://example.com/?a b'c",
    "http://a b/",
    "http://a%20b/",
    "http://a%2Fb/",
    "http://A%42c/",
    "http://a<b/",
    "http://a^b/",
    "http://a..b./",
    "http://a:b@c:d@e/",
    // IPv4 in every number form.
    "http://0x7f.1/",
    "http://127.0.0.1/",
    "http://2130706433/",
    "http://0177.0.0.1/",
    "http://0x7F000001/",
    "http://1.2.3.4./",
    "http://1.2.3/",
    "http://0x/",
    "http://1.2.3.4.5/",
    "http://999.1.1.1/",
    "http://1.2.3.256/",
    "http://1.2.65536/",
    "http://4294967295/",
    "http://4294967296/",
    "http://08/",
    "http://0x1g/",
    "http://1.2.3.0x100/",
    "http://foo.0x1/",
    "http://foo.09/",
    "http://example.1a/",
    // IPv6.
    "http://[::1]:8080/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[1:0:0:0:2:0:0:3]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[::]/",
    "http://[ABCD::]/",
    "http://[::ffff:192.168.0.1]/",
    "http://[::1.2.3]/",
    "http://[::1.2.3.04]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1::2::3]/",
    "http://[:1]/",
    "http://[1:]/",
    "http://[12345::]/",
    "http://[::1/",
    "http://[::1]x/",
    "http://[g::]/",
    // International domains.
    "http://café.com/",
    "http://ÉXAMPLE.com/",
    "http://xn--caf-dma.com/",
    "http://XN--caf-dma.com/",
    "http://faß.de/",
    "http://xn--zz/",
    "http://a%C3%A9/",
    "http://%FF/",
    "http://a\xE2\x80\x8D.com/",
    // File URLs.
    "file:///tmp/x",
    "file://localhost/tmp/x",
    "file://LOCALHOST/tmp",
    "file://host/share/x",
    "file:/tmp/x",
    "file:tmp",
    "file:",
    "file://C:/x",
    "file:///C|/a/../../b",
    "file://host/C:/x",
    "file:\\\\server\\share",
    "file://[::1]/x",
    "file://a b/",
    // Without an authority, and opaque paths.
    "mailto:user@example.com",
    "mailto:a b ?x",
    "tel:+90",
    "tel:+90 212 555 00 00",
    "data:text/plain,a\xC3\xA9",
    "javascript:alert(1)",
    "urn:isbn:0451450523",
    "about:blank",
    "a:\x01\x7F",
    "non-spec:/.//p",
    "non-spec:/a/../..//p",
    "web+app://h/p?q#f",
    "x:?#",
};

TEST(Url, MatchesNodeOnEveryLink) {
    if (!test::node_available())
        GTEST_SKIP() << test::node_missing_text;
    const Json inputs = std::vector<std::string>(std::begin(links), std::end(links));
    const Json reference = test::node_reference("url", inputs);
    for (std::size_t index = 0; index < reference.size(); ++index) {
        const auto parsed = parse_url(links[index]);
        if (reference[index].contains("error")) {
            EXPECT_FALSE(parsed.has_value()) << links[index] << " read as " << parsed->href();
            continue;
        }
        if (!parsed) {
            ADD_FAILURE() << links[index] << " failed: " << parsed.error();
            continue;
        }
        EXPECT_EQ(describe(*parsed), reference[index]) << links[index];
    }
}

struct DeepLinkCase {
    const char* input;
    const char* host;
    const char* path;
    const char* first_token;  // The value of the first "token" pair; null when there is none.
};

TEST(Url, ReadsDeepLinks) {
    const DeepLinkCase cases[] = {
        {"zorvanta://reset-password?token=abc", "reset-password", "", "abc"},
        {"zorvanta://reset-password/?token=abc", "reset-password", "/", "abc"},
        {"zorvanta://x/reset-password/?token=a+b%20c", "x", "/reset-password/", "a b c"},
        {"zorvanta://Reset-Password?token=1", "Reset-Password", "", "1"},
        {"ZORVANTA://reset-password?token=1", "reset-password", "", "1"},
        {"zorvanta:reset-password?token=1", "", "reset-password", "1"},
        {"zorvanta://reset-password?token=&token=2", "reset-password", "", ""},
        {"zorvanta://reset-password?Token=1", "reset-password", "", nullptr},
        {"  zorvanta://reset-password?token=x \n", "reset-password", "", "x"},
        {"zorvanta://reset-password?token=%E2%82%AC%FF", "reset-password", "", "\xE2\x82\xAC\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
        EXPECT_EQ(url->scheme(), "zorvanta") << c.input;
        EXPECT_EQ(url->host(), c.host) << c.input;
        EXPECT_EQ(url->path(), c.path) << c.input;
        const auto pairs = url->query_pairs();
        const auto token = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "token"; });
        if (c.first_token == nullptr)
            EXPECT_EQ(token, pairs.end()) << c.input;
        else
            EXPECT_EQ(token == pairs.end() ? "(none)" : token->second, c.first_token) << c.input;
    }
}

struct FieldCase {
    const char* input;
    const char* href;  // Or the error text.
};

TEST(Url, SerialisesOrNamesTheFault) {
    const FieldCase cases[] = {
        {"https://example.com:443/a/../b?x#y", "https://example.com/b?x#y"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"mailto:user@example.com", "mailto:user@example.com"},
        {"tel:+90", "tel:+90"},
        {"http://café.com/", "http://xn--caf-dma.com/"},
        {"zorvanta://h/\xFF?\xC3", "zorvanta://h/%EF%BF%BD?%EF%BF%BD"},
        {"reset-password?token=1", "relative URL without a base"},
        {"zorvanta://host:99999/", "invalid port number"},
        {"http://host:1x/", "invalid port number"},
        {"http://999.1.1.1/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://a b/", "invalid domain character"},
        {"zorvanta://a<b/", "invalid domain character"},
        {"http://xn--zz/", "invalid international domain name"},
        {"http://user@/", "empty host"},
        {"http://", "empty host"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        EXPECT_EQ(url ? url->href() : url.error(), c.href) << c.input;
    }
}

TEST(Url, GivesPartsAndOrigin) {
    const auto url = parse_url("HTTPS://u:p@Example.com:8443/a%2fb/./c?q=1#top");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "u");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a%2fb/c");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->origin(), "https://example.com:8443");

    const auto opaque = parse_url("mailto:a@b");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_FALSE(opaque->has_host());
    EXPECT_EQ(opaque->query(), std::nullopt);
    EXPECT_EQ(opaque->origin(), "null");

    const auto file = parse_url("file:///tmp");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->has_host());
    EXPECT_EQ(file->host(), "");
    EXPECT_EQ(file->origin(), "null");
}

}  // namespace
}  // namespace fw
