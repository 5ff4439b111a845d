#include "framework/base/json_unique_keys.hpp"

#include <gtest/gtest.h>

namespace fw::json_read {
namespace {

constexpr std::string_view watched[] = {"a", "b"};

TEST(JsonUniqueKeys, RefusesAWatchedKeyGivenTwiceInTheOutermostObject) {
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"a":1,"a":1})", "duplicate field `a`"},
        {R"({"b":null,"x":[],"b":{"a":1}})", "duplicate field `b`"},
    };
    for (const auto& [text, error] : refused) {
        auto parsed = parse_refusing_duplicates(text, watched);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    // Other keys, and watched keys inside nested values, follow the DOM parser.
    for (std::string_view text : {R"({"x":1,"x":2,"a":3})", R"({"a":{"a":1,"a":2},"b":[{"b":1,"b":2}]})", "[1,2]", " 7 "}) {
        auto parsed = parse_refusing_duplicates(text, watched);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, nlohmann::json::parse(text)) << text;
    }
}

TEST(JsonUniqueKeys, RefusesAnyKeyGivenTwiceInAnyObjectWhenAllAreWatched) {
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"x":1,"x":2})", "duplicate field `x`"},
        {R"({"a":{"p":{"q":1,"q":2}}})", "duplicate field `q`"},
        {R"([{"b":1},{"c":1,"c":1}])", "duplicate field `c`"},
    };
    for (const auto& [text, error] : refused) {
        auto parsed = parse_refusing_any_duplicate(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    // A key may come again in another object, at any depth.
    for (std::string_view text : {R"({"a":{"a":{"a":1}},"b":{"a":2}})", R"([{"a":1},{"a":2}])", "null"}) {
        auto parsed = parse_refusing_any_duplicate(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, nlohmann::json::parse(text)) << text;
    }
}

TEST(JsonUniqueKeys, DescribesASyntaxErrorWithoutTheLibrarysTag) {
    auto parsed = parse_refusing_duplicates(R"({"a":1,})", watched);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(),
              "parse error at line 1, column 8: syntax error while parsing object key - unexpected '}'; expected string literal");
}

}  // namespace
}  // namespace fw::json_read
