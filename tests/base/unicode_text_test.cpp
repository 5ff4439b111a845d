#include "framework/base/unicode_text.hpp"

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace fw {
namespace {

struct TrimCase {
    std::string_view text;
    std::string_view trimmed;
};

TEST(UnicodeText, TrimsWhiteSpaceOfEveryKindFromBothEnds) {
    const TrimCase cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t COM3 \r\n", "COM3"},
        {"\u00A0", ""},                       // No-break space.
        {"\u3000Kasa\u3000", "Kasa"},         // Ideographic space.
        {"\u2028a b\u2029", "a b"},           // Line and paragraph separators.
        {"\u0085\u000B\u000Cx", "x"},         // Next line, vertical tab, form feed.
        {" 192.168.1.5 ", "192.168.1.5"},
        {"\u200Bx", "\u200Bx"},               // Zero-width space is not White_Space.
        {" \xFF ", "\xFF"},                   // A stray byte is content.
        {" \xE3\x80", "\xE3\x80"},            // So is a cut-off sequence of U+3000.
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UnicodeText, SplitsAtRunsOfWhiteSpace) {
    using Pieces = std::vector<std::string_view>;
    const std::pair<std::string_view, Pieces> cases[] = {
        {"", {}},
        {" \t ", {}},
        {"GET /a?b HTTP/1.1\r\n", {"GET", "/a?b", "HTTP/1.1"}},
        {"a\u3000\u00A0b\u2028", {"a", "b"}},
        {"\u200Ba \xFF", {"\u200Ba", "\xFF"}},  // Neither is White_Space.
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(split_white_space(text), pieces) << text;
}

TEST(UnicodeText, BlankMeansNothingButWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\u00A0\u3000"));
    EXPECT_FALSE(is_blank(" . "));
    EXPECT_FALSE(is_blank("\xC2"));
}

struct CaseCase {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
};

TEST(UnicodeText, MapsCaseInTheRootLocaleWhateverTheDefault) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const CaseCase cases[] = {
        {"KASA YAZICI", "kasa yazici", "KASA YAZICI"},
        {"İstanbul", "i\u0307stanbul", "İSTANBUL"},
        {"ışık", "ışık", "IŞIK"},
        {"straße", "straße", "STRASSE"},  // Full mapping: one letter becomes two.
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},         // Final sigma.
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower_root(c.text), c.lower) << c.text;
        EXPECT_EQ(to_upper_root(c.text), c.upper) << c.text;
    }
    icu::Locale::setDefault(previous, status);
}

}  // namespace
}  // namespace fw
