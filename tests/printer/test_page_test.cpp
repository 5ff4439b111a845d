/*
 * Tests build_test_page, which assembles the bytes of a receipt-printer test page. The page holds
 * a title, the printer name and a timestamp, then a dashed rule sized by the dot width, then
 * labelled lines for the connection, the paper and the width, and finally a fixed trailer. A fixed
 * std::tm keeps the timestamp text predictable. The optional codepage byte defaults to 61 when it
 * is absent.
 */
#include "src/printer/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelv::printer {
namespace {

// tm_year counts from 1900 and tm_mon counts from zero, so this prints as 2025-03-14 09:05.
std::tm fixed_time() {
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 14;
    time.tm_hour = 9;
    time.tm_min = 5;
    return time;
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint8_t> values) { return values; }

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

TEST(TestPage, LaysOutEveryStepInOrder) {
    // The arguments are the name, the connection text, the paper name, the dot width, the codepage
    // and the time. At 576 dots the rule is 42 dashes.
    const auto page = build_test_page("Kasa", "127.0.0.1:9100", "80mm Standart", 576, std::nullopt, fixed_time());
    std::vector<std::uint8_t> expected = bytes_of({0x1B, 0x40, 0x1B, 0x74, 0x3D, 0x1B, 0x61, 0x01});
    append(expected, "Zorvanta Test Baskisi\nKasa\n2025-03-14 09:05\n");
    for (std::uint8_t b : {0x1B, 0x61, 0x00})
        expected.push_back(b);
    append(expected, std::string(42, '-') + "\n");
    // The labels are padded so the colons line up. Only the supplied values vary.
    append(expected, "Baglanti: 127.0.0.1:9100\nKagit   : 80mm Standart\nGenislik: 576 dot\n");
    for (std::uint8_t b : {0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x01})
        expected.push_back(b);
    EXPECT_EQ(page, expected);
}

struct RuleCase {
    std::uint32_t dot_width;
    std::size_t dashes;
};

TEST(TestPage, RuleWidthFollowsTheDotWidth) {
    // The widths pin the rule length: 42 dashes from 560 up, 32 for 400 to 552, then fewer as the
    // width shrinks (28 at 392, 27 at 384, 21 at 296). The widths 288, 280 and 8 all give 20.
    const RuleCase cases[] = {{576, 42}, {568, 42}, {832, 42}, {560, 42}, {552, 32}, {400, 32},
                              {392, 28}, {384, 27}, {296, 21}, {288, 20}, {280, 20}, {8, 20}};
    for (const auto& c : cases) {
        const auto page = build_test_page("P", "C", "K", c.dot_width, std::nullopt, fixed_time());
        const std::string text(page.begin(), page.end());
        // The rule is the only line of dashes, right after ESC a 0.
        const auto start = text.find("\x1b\x61", 8) + 3;
        const auto end = text.find('\n', start);
        EXPECT_EQ(text.substr(start, end - start), std::string(c.dashes, '-')) << c.dot_width;
    }
}

struct CodepageCase {
    std::optional<std::uint8_t> codepage;
    std::uint8_t sent;
};

TEST(TestPage, CodepageDefaultsTo61) {
    // An absent codepage sends 61. Any given value, including 0 and 255, is sent unchanged as the
    // fifth byte.
    const CodepageCase cases[] = {{std::nullopt, 61}, {0, 0}, {255, 255}, {16, 16}};
    for (const auto& c : cases) {
        const auto page = build_test_page("P", "C", "K", 384, c.codepage, fixed_time());
        ASSERT_GE(page.size(), 5u);
        EXPECT_EQ(std::vector<std::uint8_t>(page.begin(), page.begin() + 5), bytes_of({0x1B, 0x40, 0x1B, 0x74, c.sent}));
    }
}

TEST(TestPage, TurkishNameGoesInAsUtf8AndThePageEndsWithACut) {
    const std::string name = "Çağrı Yazıcı Şubesi";
    const auto page = build_test_page(name, "C", "K", 384, std::nullopt, fixed_time());
    const std::string text(page.begin(), page.end());
    // The name's UTF-8 bytes appear unchanged on their own line. They are not converted to the
    // codepage.
    EXPECT_NE(text.find("\n\xC3\x87" "a\xC4\x9Fr\xC4\xB1 Yaz\xC4\xB1" "c\xC4\xB1 \xC5\x9Eubesi\n"), std::string::npos);
    ASSERT_GE(page.size(), 6u);
    // Every page ends with the same six-byte trailer.
    EXPECT_EQ(std::vector<std::uint8_t>(page.end() - 6, page.end()), bytes_of({0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x01}));
}

}  // namespace
}  // namespace zelv::printer
