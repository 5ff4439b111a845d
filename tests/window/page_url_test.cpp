#include "framework/window/page_url.hpp"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    std::string_view url;
    std::string_view loaded;
};

class PageUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(PageUrl, PutsApplicationPagesUnderTheLocalOrigin) { EXPECT_EQ(fw::page_url(GetParam().url), GetParam().loaded); }

INSTANTIATE_TEST_SUITE_P(Cases, PageUrl,
                         testing::Values(UrlCase{"index.html", "zelv://localhost/index.html"},
                                         UrlCase{"/index.html", "zelv://localhost/index.html"},
                                         UrlCase{"a/b.html?x=1#y", "zelv://localhost/a/b.html?x=1#y"},
                                         UrlCase{"", "zelv://localhost/"},
                                         UrlCase{"https://example.com/x", "https://example.com/x"},
                                         UrlCase{"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
                                         UrlCase{"zelv://localhost/other.html", "zelv://localhost/other.html"},
                                         UrlCase{"about:blank", "about:blank"},
                                         // A colon after a path character is no scheme.
                                         UrlCase{"a/b:c.html", "zelv://localhost/a/b:c.html"},
                                         UrlCase{":x", "zelv://localhost/:x"}));

}  // namespace
