// The two answer pages: complete documents, CR LF line ends, their texts and looks.

#include <gtest/gtest.h>

#include "src/google_auth/pages.hpp"

namespace zelv {
namespace {

bool has(std::string_view page, std::string_view text) { return page.find(text) != std::string_view::npos; }

TEST(AnswerPages, AreCompleteDocumentsWithCrLfLineEnds) {
    for (std::string_view page : {drive_linked_page(), signed_in_page()}) {
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html lang=\"tr\">\r\n"));
        EXPECT_TRUE(page.ends_with("</html>\r\n"));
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
    EXPECT_FALSE(has(drive_linked_page(), "animation: draw"));
}

}  // namespace
}  // namespace zelv
