/*
 * Reads the update manifest's JSON into an UpdateManifest, and reads and writes RFC 3339
 * date-times. read_update_manifest requires a top-level object with a semantic "version", accepts
 * optional "notes" and "pub_date", then read_package takes url and signature from the platform's
 * entry or the top level and demands the https scheme. Dates go through Scanner, which consumes
 * fixed-width digit runs and single characters from a set; scan_rfc3339 checks the field ranges
 * only after the whole text is consumed. format_rfc3339 writes the reverse for years 0 to 9999 and
 * whole-minute offsets.
 */
#include "framework/plugins/updater/manifest.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/base/json_read.hpp"
#include "framework/base/url.hpp"

namespace fw {

namespace {

using nlohmann::json;

// A pointer into `object`, or null when the key is absent; it lives only as long as `object`.
const json* member(const json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// `where` appears only in the missing-key message; a value of the wrong type is reported by its
// key alone.
Result<std::string> required_text(const json& object, std::string_view where, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr)
        return fail(fmt::format("the manifest's {} has no `{}`", where, key));
    if (!value->is_string())
        return fail(fmt::format("the manifest's `{}` is {}, expected a string", key, json_read::describe(*value)));
    return value->get<std::string>();
}

// An absent key and an explicit JSON null both read as no value; any other non-string is an error.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr || value->is_null())
        return std::optional<std::string>{};
    if (!value->is_string())
        return fail(fmt::format("the manifest's `{}` is {}, expected a string", key, json_read::describe(*value)));
    return std::optional<std::string>{value->get<std::string>()};
}

// The package's address and signature, from the platform's entry or the top level.
Status read_package(const json& manifest, std::string_view platform, UpdateManifest& read) {
    const json* source = &manifest;
    std::string where = "top level";
    // A null "platforms" counts as absent, so the top level supplies the package; a non-null one
    // must be an object, and then the top level's url is never used, even when the platform has no
    // entry there.
    if (const json* platforms = member(manifest, "platforms"); platforms != nullptr && !platforms->is_null()) {
        if (!platforms->is_object())
            return fail("the manifest's `platforms` is not an object");
        source = member(*platforms, platform);
        if (source == nullptr)
            return fail(fmt::format("the manifest has no entry for the platform {}", platform));
        if (!source->is_object())
            return fail(fmt::format("the manifest's entry for the platform {} is not an object", platform));
        where = fmt::format("entry for {}", platform);
    }
    read.url = FW_TRY(required_text(*source, where, "url"));
    read.signature = FW_TRY(required_text(*source, where, "signature"));
    // The package is code that will run: it travels over HTTPS like the manifest.
    auto url = parse_url(read.url);
    // An address that does not parse fails with the same message as one with another scheme.
    if (!url || url->scheme() != "https")
        return fail(fmt::format("the package address {} is not an HTTPS address", read.url));
    return ok();
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool done() const { return m_at == m_text.size(); }

    // Takes exactly `count` digits or nothing: on a short or non-digit run the position stays
    // where it was. For "2025-01" with count 4 the value is 2025 and the position moves by four.
    std::optional<std::uint32_t> digits(std::size_t count) {
        if (m_text.size() - m_at < count)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_at + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        m_at += count;
        return value;
    }

    // Consumes one character when it is any of `one_of`; at the end of the text nothing matches.
    bool take(std::string_view one_of) {
        if (done() || one_of.find(m_text[m_at]) == std::string_view::npos)
            return false;
        ++m_at;
        return true;
    }

    // At the end it gives '\0', which no caller accepts as a digit or sign.
    char peek() const { return done() ? '\0' : m_text[m_at]; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
    // Indexing needs a month from 1 to 12; scan_rfc3339 checks that earlier in the same condition,
    // and the short-circuit keeps this call from running otherwise.
    constexpr std::uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

std::optional<OffsetDateTime> scan_rfc3339(std::string_view text) {
    Scanner scan(text);
    auto year = scan.digits(4);
    if (!year || !scan.take("-"))
        return std::nullopt;
    auto month = scan.digits(2);
    if (!month || !scan.take("-"))
        return std::nullopt;
    auto day = scan.digits(2);
    // A lowercase t or a space may also separate the date from the time.
    if (!day || !scan.take("Tt "))
        return std::nullopt;
    auto hour = scan.digits(2);
    if (!hour || !scan.take(":"))
        return std::nullopt;
    auto minute = scan.digits(2);
    if (!minute || !scan.take(":"))
        return std::nullopt;
    auto second = scan.digits(2);
    if (!second)
        return std::nullopt;
    std::uint32_t nanosecond = 0;
    // One to nine digits, scaled to nanoseconds: ".5" gives 5, then eight multiplications by ten
    // give 500000000.
    if (scan.take(".")) {
        std::size_t count = 0;
        for (; scan.peek() >= '0' && scan.peek() <= '9'; ++count) {
            // A tenth digit fails the whole date rather than being cut off.
            if (count == 9)
                return std::nullopt;  // Finer than a nanosecond cannot be kept.
            // This cannot be empty: peek has just seen a digit.
            nanosecond = nanosecond * 10 + *scan.digits(1);
        }
        if (count == 0)
            return std::nullopt;
        for (; count < 9; ++count)
            nanosecond *= 10;
    }
    std::int32_t offset = 0;
    if (!scan.take("Zz")) {
        // The sign is read before take consumes it.
        char sign = scan.peek();
        if (!scan.take("+-"))
            return std::nullopt;
        auto offset_hours = scan.digits(2);
        if (!offset_hours || !scan.take(":"))
            return std::nullopt;
        auto offset_minutes = scan.digits(2);
        if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59)
            return std::nullopt;
        // For "-03:30" this is (3 × 3600 + 30 × 60) × -1 = -12600 seconds.
        offset = static_cast<std::int32_t>(*offset_hours * 3600 + *offset_minutes * 60) * (sign == '-' ? -1 : 1);
    }
    // Checked after the offset so trailing text fails as well; a second of 60 is refused, and any
    // four-digit year, 0000 included, passes.
    if (!scan.done() || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    return OffsetDateTime{*year,
                          static_cast<std::uint8_t>(*month),
                          static_cast<std::uint8_t>(*day),
                          static_cast<std::uint8_t>(*hour),
                          static_cast<std::uint8_t>(*minute),
                          static_cast<std::uint8_t>(*second),
                          nanosecond,
                          offset};
}

}  // namespace

std::string_view running_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update platform key for this processor"
#endif
}

Result<OffsetDateTime> parse_rfc3339(std::string_view text) {
    auto parsed = scan_rfc3339(text);
    if (!parsed)
        return fail(fmt::format("`{}` is not an RFC 3339 date-time", text));
    return *parsed;
}

std::optional<std::string> format_rfc3339(const OffsetDateTime& date) {
    if (date.year < 0 || date.year > 9999 || date.offset_seconds % 60 != 0)
        return std::nullopt;
    auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day, date.hour,
                            date.minute, date.second);
    if (date.nanosecond != 0) {
        auto fraction = fmt::format("{:09}", date.nanosecond);
        // Nine digits with trailing zeros stripped: 500000000 becomes "5". The value is non-zero,
        // so a non-zero digit is always found.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    if (date.offset_seconds == 0)
        return text + "Z";
    // For -12600 seconds: 210 minutes, written "-03:30".
    const auto minutes = std::abs(date.offset_seconds) / 60;
    return text + fmt::format("{}{:02}:{:02}", date.offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view platform) {
    // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
    auto manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded())
        return fail("the manifest is not JSON");
    if (!manifest.is_object())
        return fail("the manifest is not a JSON object");
    UpdateManifest read;
    auto version = FW_TRY(required_text(manifest, "top level", "version"));
    auto parsed = parse_semver(version);
    if (!parsed)
        return fail(fmt::format("the manifest's version `{}` is not a semantic version: {}", version, parsed.error()));
    read.version = std::move(parsed).value();
    read.notes = FW_TRY(optional_text(manifest, "notes"));
    if (auto date = FW_TRY(optional_text(manifest, "pub_date"))) {
        auto parsed_date = parse_rfc3339(*date);
        if (!parsed_date)
            return fail(fmt::format("the manifest's `pub_date`: {}", parsed_date.error()));
        read.pub_date = *parsed_date;
    }
    FW_TRY(read_package(manifest, platform, read));
    return read;
}

}  // namespace fw
