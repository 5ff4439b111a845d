#include "framework/base/percent_encoding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fw {
namespace {

// RFC 3986's unreserved characters stay; every other byte, UTF-8 and controls
// included, becomes "%XX" with upper-case digits.
TEST(PercentEncoding, AllButUnreservedKeepsOnlyLettersDigitsAndFourMarks) {
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        const bool unreserved = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                                (value >= '0' && value <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        std::string out = "x";
        append_percent_encoded(out, std::string_view(&byte, 1), PercentEncodeSet::all_but_unreserved);
        EXPECT_EQ(out, unreserved ? "x" + std::string(1, byte) : fmt::format("x%{:02X}", value)) << value;
    }
}

}  // namespace
}  // namespace fw
