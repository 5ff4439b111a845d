#include "framework/base/json_read.hpp"

#include <gtest/gtest.h>

namespace fw::json_read {
namespace {

struct DescribeCase {
    const char* json;
    const char* expected;
};

TEST(JsonRead, DescribesEveryKindOfValue) {
    const DescribeCase cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"70000", "integer `70000`"},
        {"-3", "integer `-3`"},
        {"57.5", "floating point `57.5`"},
        {"1.0", "floating point `1.0`"},
        {R"("a\"b")", R"(string "a\"b")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(Json::parse(c.json)), c.expected) << c.json;
}

struct WidthCase {
    const char* json;
    const char* error;  // Empty when the value reads.
};

TEST(JsonRead, UnsignedWidthsRefuseOutOfRangeAndNonIntegers) {
    const WidthCase cases[] = {
        {"65535", ""},
        {"0", ""},
        {"65536", "invalid value: integer `65536`, expected u16"},
        {"-1", "invalid value: integer `-1`, expected u16"},
        {"9100.0", "invalid type: floating point `9100.0`, expected u16"},
        {"\"9100\"", "invalid type: string \"9100\", expected u16"},
        {"null", "invalid type: null, expected u16"},
    };
    for (const auto& c : cases) {
        auto read = u16(Json::parse(c.json));
        if (*c.error == '\0')
            EXPECT_TRUE(read.has_value()) << c.json;
        else
            EXPECT_EQ(read.has_value() ? "" : read.error(), c.error) << c.json;
    }
    EXPECT_EQ(u8(Json(300)).error(), "invalid value: integer `300`, expected u8");
    EXPECT_EQ(*u32(Json(4294967295u)), 4294967295u);
}

TEST(JsonRead, TextAndBooleanNameWhatTheyExpect) {
    EXPECT_EQ(text(Json()).error(), "invalid type: null, expected a string");
    EXPECT_EQ(*text(Json("")), "");
    EXPECT_EQ(boolean(Json(1)).error(), "invalid type: integer `1`, expected a boolean");
}

struct VariantCase {
    const char* json;
    const char* error;  // Empty when the value names "b".
};

TEST(JsonRead, UnitVariantsAreANameOrAnObjectWithOneNullMember) {
    constexpr std::string_view names[] = {"a", "b", "c"};
    const VariantCase cases[] = {
        {R"("b")", ""},
        {R"({"b": null})", ""},
        {R"("B")", "unknown variant `B`, expected one of `a`, `b`, `c`"},
        {R"({"B": 1})", "unknown variant `B`, expected one of `a`, `b`, `c`"},
        {R"({"b": 1})", "invalid type: integer `1`, expected unit"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"a": null, "b": null})", "invalid value: map, expected map with a single key"},
        {R"(["b"])", "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        auto read = unit_variant(Json::parse(c.json), names);
        if (*c.error == '\0')
            EXPECT_EQ(read.has_value() ? *read : 99, 1u) << c.json;
        else
            EXPECT_EQ(read.has_value() ? "" : read.error(), c.error) << c.json;
    }
    EXPECT_EQ(*variant_identifier(Json("c"), names), 2u);
    EXPECT_EQ(variant_identifier(Json(2), names).error(), "invalid type: integer `2`, expected variant identifier");
}

}  // namespace
}  // namespace fw::json_read
