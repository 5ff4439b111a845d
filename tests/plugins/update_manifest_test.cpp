/*
 * Checks read_update_manifest and the RFC 3339 helpers against tables of cases, each looped over
 * with the input echoed on failure. The first test checks which package entry is chosen and which
 * optional fields are filled. The second checks each refusal by its message prefix. The third
 * checks that parse_rfc3339 and format_rfc3339 round-trip to the shortest written form, and that
 * format_rfc3339 refuses values it cannot write.
 */
#include "framework/plugins/updater/manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fw {
namespace {

using nlohmann::json;

// Serves both as a platform entry and as the entry for a platform other than the running one, so a
// wrong pick shows as a different url.
const json package = {{"url", "https://updates.example.com/zorvanta-0.2.4.tar.gz"}, {"signature", "c2ln"}};

// With a `platforms` object, the running platform's entry wins over the others. Without one, `url`
// and `signature` come from the top level. Absent `notes` and `pub_date` leave empty optionals.
TEST(UpdateManifest, TakesTheRunningPlatformsEntryOrTheTopLevel) {
    struct Case {
        json manifest;
        std::string url;
    };
    const Case cases[] = {
        {{{"version", "0.2.4"}, {"platforms", {{"windows-x86_64", {{"url", "https://x.example/w"}, {"signature", "w"}}},
                                               {"linux-x86_64", package}}}},
         "https://updates.example.com/zorvanta-0.2.4.tar.gz"},
        {{{"version", "0.2.4"}, {"url", "https://top.example/p"}, {"signature", "c2ln"}}, "https://top.example/p"},
    };
    for (const auto& c : cases) {
        auto read = read_update_manifest(c.manifest.dump(), "linux-x86_64");
        ASSERT_TRUE(read) << c.manifest << ": " << read.error();
        EXPECT_EQ(read->url, c.url);
        EXPECT_EQ(read->version.to_string(), "0.2.4");
        EXPECT_FALSE(read->notes);
        EXPECT_FALSE(read->pub_date);
    }
    // Called without a platform argument. The manifest has no `platforms` object, so the top-level
    // package is taken.
    auto full = read_update_manifest(
        json{{"version", "1.0.0-beta.1"}, {"notes", "Yenilikler"}, {"pub_date", "2025-01-02T03:04:05.5+03:00"},
             {"url", "https://top.example/p"}, {"signature", "c2ln"}}
            .dump());
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->notes, "Yenilikler");
    // The part after the first hyphen is kept apart: "1.0.0-beta.1" gives "beta.1".
    EXPECT_EQ(full->version.pre_release, "beta.1");
    ASSERT_TRUE(full->pub_date);
    // The fraction ".5" is half a second, so 500'000'000 ns. The offset "+03:00" becomes 3 * 3600
    // = 10800 seconds.
    EXPECT_EQ(full->pub_date->nanosecond, 500'000'000u);
    EXPECT_EQ(full->pub_date->offset_seconds, 3 * 3600);
}

// Messages are matched by prefix, so the semantic-version case may carry the parser's own reason
// after its colon. Each case lacks one thing; the earlier keys are present, which fixes the order
// the checks report in.
TEST(UpdateManifest, RefusesWhatCannotBeInstalled) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"not json", "the manifest is not JSON"},
        {"[]", "the manifest is not a JSON object"},
        {json{{"url", "https://a.example/p"}, {"signature", "s"}}.dump(), "the manifest's top level has no `version`"},
        {json{{"version", 2}, {"url", "https://a.example/p"}, {"signature", "s"}}.dump(),
         "the manifest's `version` is integer `2`, expected a string"},
        {json{{"version", "v0.2.4"}, {"url", "https://a.example/p"}, {"signature", "s"}}.dump(),
         "the manifest's version `v0.2.4` is not a semantic version: "},
        {json{{"version", "0.2.4"}, {"signature", "s"}}.dump(), "the manifest's top level has no `url`"},
        {json{{"version", "0.2.4"}, {"url", "https://a.example/p"}}.dump(), "the manifest's top level has no `signature`"},
        {json{{"version", "0.2.4"}, {"url", "http://a.example/p"}, {"signature", "s"}}.dump(),
         "the package address http://a.example/p is not an HTTPS address"},
        {json{{"version", "0.2.4"}, {"platforms", {{"darwin-aarch64", package}}}}.dump(),
         "the manifest has no entry for the platform linux-x86_64"},
        {json{{"version", "0.2.4"}, {"platforms", {{"linux-x86_64", {{"url", "https://a.example/p"}}}}}}.dump(),
         "the manifest's entry for linux-x86_64 has no `signature`"},
        {json{{"version", "0.2.4"}, {"platforms", "linux"}}.dump(), "the manifest's `platforms` is not an object"},
        {json{{"version", "0.2.4"}, {"notes", 1}, {"url", "https://a.example/p"}, {"signature", "s"}}.dump(),
         "the manifest's `notes` is integer `1`, expected a string"},
        {json{{"version", "0.2.4"}, {"pub_date", "2025-01-02"}, {"url", "https://a.example/p"}, {"signature", "s"}}.dump(),
         "the manifest's `pub_date`: `2025-01-02` is not an RFC 3339 date-time"},
    };
    for (const auto& c : cases) {
        auto read = read_update_manifest(c.text, "linux-x86_64");
        ASSERT_FALSE(read) << c.text;
        EXPECT_TRUE(read.error().starts_with(c.error)) << c.text << ": " << read.error();
    }
}

// Lowercase "t" and "z" and a space separator are read. Trailing fraction zeros are dropped and
// +00:00 is written as Z. Refused are an impossible calendar day, hour 24, a missing offset, an
// empty fraction, more than nine fraction digits, an offset without a colon, a two-digit year and
// trailing text.
TEST(Rfc3339, ReadsAndWritesTheShortestForm) {
    struct Case {
        const char* text;
        std::optional<std::string> written;  // None: not a date-time.
    };
    const Case cases[] = {
        {"2025-01-02T03:04:05.500+03:00", "2025-01-02T03:04:05.5+03:00"},
        {"2025-01-02T03:04:05+00:00", "2025-01-02T03:04:05Z"},
        {"2025-01-02t03:04:05.000123400z", "2025-01-02T03:04:05.0001234Z"},
        {"2025-01-02 03:04:05.000000001-05:30", "2025-01-02T03:04:05.000000001-05:30"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T00:00:00", std::nullopt},
        {"2025-01-01T00:00:00.Z", std::nullopt},
        {"2025-01-01T00:00:00.0000000001Z", std::nullopt},
        {"2025-01-01T00:00:00+0300", std::nullopt},
        {"25-01-01T00:00:00Z", std::nullopt},
        {"2025-01-01T00:00:00Z ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        // Presence is compared first, so a refused text is never formatted.
        ASSERT_EQ(parsed.has_value(), c.written.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(format_rfc3339(*parsed), c.written) << c.text;
        }
    }
    // Writing fails for a year past four digits and for an offset of 3 * 3600 + 30 seconds, which
    // is not a whole number of minutes. Year 0 with a -90 minute offset still writes as "-01:30".
    OffsetDateTime far{10000, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_FALSE(format_rfc3339(far));
    OffsetDateTime odd_offset{2025, 1, 1, 0, 0, 0, 0, 3 * 3600 + 30};
    EXPECT_FALSE(format_rfc3339(odd_offset));
    OffsetDateTime year_zero{0, 1, 1, 0, 0, 0, 0, -90 * 60};
    EXPECT_EQ(format_rfc3339(year_zero), "0000-01-01T00:00:00-01:30");
}

}  // namespace
}  // namespace fw
