#include "framework/window/js_literal.hpp"

#include <gtest/gtest.h>

namespace {

struct LiteralCase {
    std::string_view text;
    std::string_view literal;
};

class JsStringLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(JsStringLiteral, EscapesWhatWouldEndOrBreakTheLiteral) {
    EXPECT_EQ(fw::js_string_literal(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsStringLiteral,
    testing::Values(LiteralCase{"", R"("")"}, LiteralCase{R"({"id":1})", R"("{\"id\":1}")"},
                    LiteralCase{R"(a\b)", R"("a\\b")"}, LiteralCase{"a\nb\rc\td", R"("a\nb\rc\td")"},
                    LiteralCase{std::string_view("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001F\u007F")"},
                    LiteralCase{"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
                    LiteralCase{"</script>", R"("\u003C/script>")"},
                    // Other multi-byte text passes unchanged, including other U+20xx characters.
                    LiteralCase{"İstanbul ğüşöç — \u2027\u202A", "\"İstanbul ğüşöç — \u2027\u202A\""},
                    // A lone lead byte at the end must not make the scanner read past the text.
                    LiteralCase{"\xE2\x80", "\"\xE2\x80\""}));

}  // namespace
