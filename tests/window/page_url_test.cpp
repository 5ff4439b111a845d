#include "framework/window/page_url.hpp"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    std::string_view url;
    std::string_view loaded;
};

class PageUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(PageUrl, PutsApplicationPagesUnderTheLocalOrigin) {
    EXPECT_EQ(fw::page_url(GetParam().url, fw::local_origin("app")), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageUrl,
                         testing::Values(UrlCase{"index.html", "app://localhost/index.html"},
                                         UrlCase{"/index.html", "app://localhost/index.html"},
                                         UrlCase{"a/b.html?x=1#y", "app://localhost/a/b.html?x=1#y"},
                                         UrlCase{"", "app://localhost/"},
                                         UrlCase{"https://example.com/x", "https://example.com/x"},
                                         UrlCase{"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
                                         UrlCase{"app://localhost/other.html", "app://localhost/other.html"},
                                         UrlCase{"about:blank", "about:blank"},
                                         // A colon after a path character is no scheme.
                                         UrlCase{"a/b:c.html", "app://localhost/a/b:c.html"},
                                         UrlCase{":x", "app://localhost/:x"}));

}  // namespace
