// The two answer pages: complete documents, CR LF line ends, their texts and looks.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "src/google_auth/pages.hpp"

namespace zelv {
namespace {

// True when text occurs anywhere in page; the checks below test only presence, not position or
// count.
bool has(std::string_view page, std::string_view text) { return page.find(text) != std::string_view::npos; }

TEST(AnswerPages, AreCompleteDocumentsWithCrLfLineEnds) {
    // Both pages are held to the same frame, so a change to the shared head, closing script or
    // styles must keep every string below in each page.
    for (std::string_view page : {drive_linked_page(), signed_in_page()}) {
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html lang=\"tr\">\r\n"));
        EXPECT_TRUE(page.ends_with("</html>\r\n"));
        // Visits every line feed by restarting the search one past the previous hit; ASSERT ends
        // the test at the first bare line feed instead of reporting each one.
        for (std::size_t at = page.find('\n'); at != std::string_view::npos; at = page.find('\n', at + 1))
            ASSERT_EQ(page[at - 1], '\r') << "a bare line feed at " << at;
        EXPECT_TRUE(has(page, "<meta charset=\"utf-8\">"));
        EXPECT_TRUE(has(page, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
        EXPECT_TRUE(has(page, "Bu pencere birkaç saniye içinde otomatik olarak kapanmayı deneyecek."));
        EXPECT_TRUE(has(page, "window.close(); } catch (e) {}"));
        EXPECT_TRUE(has(page, "}, 2500);"));
        EXPECT_TRUE(has(page, "@media (prefers-color-scheme: dark)"));
        EXPECT_TRUE(has(page, "width: min(440px, 100%);"));
        EXPECT_TRUE(has(page, "animation: rise 360ms"));
        EXPECT_FALSE(has(page, "{{")) << "a brace of the template left over";
    }
}

TEST(AnswerPages, EachFlowHasItsTextsAccentsAndIcon) {
    // Each row lists strings that must all appear in that one page; the accent lines and the
    // stroke width tell the two pages apart.
    struct Case {
        std::string_view page;
        std::vector<std::string_view> texts;
    };
    const Case cases[] = {
        {signed_in_page(),
         {"<title>Zorvanta — Giriş Başarılı</title>", ">Giriş Başarılı</span>", "<h1>Zorvanta'a giriş yapıldı</h1>",
          "<p>Google hesabınızla kimliğiniz doğrulandı. Bu sekmeyi kapatıp Zorvanta uygulamasına dönebilirsiniz.</p>",
          "--accent: #b8960c; --accent-soft: rgba(184, 150, 12, 0.12);",
          "--accent: #d4af37; --accent-soft: rgba(212, 175, 55, 0.16);", "stroke-width=\"2.5\"",
          "animation: draw 520ms ease-out 220ms forwards;"}},
        {drive_linked_page(),
         {"<title>Zorvanta — Google Drive Bağlandı</title>", ">Bağlantı Tamamlandı</span>",
          "<h1>Google Drive bağlandı</h1>",
          "<p>Yedeklemeleriniz artık Google Drive hesabınıza kaydedilebilir. Bu sekmeyi kapatıp Zorvanta uygulamasına "
          "dönebilirsiniz.</p>",
          "--accent: #0f766e; --accent-soft: rgba(15, 118, 110, 0.12);",
          "--accent: #2dd4bf; --accent-soft: rgba(45, 212, 191, 0.16);", "stroke-width=\"2\""}},
    };
    for (const auto& row : cases)
        for (std::string_view text : row.texts)
            EXPECT_TRUE(has(row.page, text)) << text;
    // Only the sign-in page animates its check stroke; the drive page must carry no draw animation
    // at all.
    EXPECT_FALSE(has(drive_linked_page(), "animation: draw"));
}

// The length of a path of straight lines (M, L and their relative forms).
double polyline_length(const std::string& path) {
    // Padding every command letter with spaces lets the stream split "M5 12l5 5" into M, 5, 12, l,
    // 5, 5; numbers must still be separated by whitespace, since commas are not handled.
    std::istringstream in(std::regex_replace(path, std::regex("([MLml])"), " $1 "));
    double x = 0, y = 0, length = 0;
    // command keeps its value across coordinate pairs, so every pair after one letter uses that
    // letter.
    char command = 0;
    for (std::string token; in >> token;) {
        // Only a one-character token can name a command, so a coordinate is never taken for one.
        if (std::string("MLml").find(token[0]) != std::string::npos && token.size() == 1) {
            command = token[0];
            continue;
        }
        // Any other token is an x coordinate, and the y of the same pair is read straight from the
        // stream.
        const double dx = std::stod(token);
        double dy = 0;
        in >> dy;
        // Lowercase forms are offsets from the current point; uppercase forms are absolute.
        const bool relative = command == 'l' || command == 'm';
        const double to_x = relative ? x + dx : dx, to_y = relative ? y + dy : dy;
        // Moves only relocate the point, while lines add their straight length: M5 12 l5 5 l9 -9
        // gives 5*sqrt(2) + 9*sqrt(2) = 14*sqrt(2), about 19.799.
        if (command == 'L' || command == 'l')
            length += std::hypot(to_x - x, to_y - y);
        x = to_x;
        y = to_y;
    }
    return length;
}

// The stroke's dash covers the whole check mark and no more, so the 520 ms of the
// animation are all spent drawing it.
TEST(AnswerPages, TheCheckMarksDashIsThePathsLength) {
    // A std::string copy is needed because std::smatch works on std::string iterators, not on a
    // string_view.
    const std::string page(signed_in_page());
    std::smatch path, dash, offset;
    // The first path element in the page is taken as the check mark, with its d attribute in group
    // 1.
    ASSERT_TRUE(std::regex_search(page, path, std::regex("<path d=\"([^\"]*)\"")));
    ASSERT_TRUE(std::regex_search(page, dash, std::regex("stroke-dasharray: ([0-9.]+);")));
    ASSERT_TRUE(std::regex_search(page, offset, std::regex("stroke-dashoffset: ([0-9.]+);")));
    const double length = polyline_length(path[1]);
    // With a length of about 19.799, the two checks below leave the dash value in [19.799,
    // 19.809).
    EXPECT_NEAR(length, 14 * std::sqrt(2.0), 1e-9);
    // At least the length, or the dash's next period would show the mark's end at the start.
    EXPECT_GE(std::stod(dash[1]), length);
    EXPECT_LT(std::stod(dash[1]) - length, 0.01);
    // An offset equal to the dash shifts the pattern so its gap covers the whole path, hiding the
    // mark before it is drawn; the texts must match exactly.
    EXPECT_EQ(offset[1], dash[1]);
}

}  // namespace
}  // namespace zelv
