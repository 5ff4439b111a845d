/*
 * Parses, prints and orders semantic versions. parse_semver cuts build metadata at the first "+",
 * then a pre-release at the first "-" of what is left, checks each dot-separated list, and
 * requires exactly three core numbers without leading zeros. compare_precedence orders versions by
 * the core triple, ranks a pre-release below its release, and then compares pre-release
 * identifiers field by field.
 */
#include "framework/app/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace fw {

namespace {

// True only for a non-empty run of ASCII digits, so an empty identifier never counts as a number.
bool is_numeric(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Always returns at least one piece: "" gives {""} and "1..2" gives {"1", "", "2"}, so empty
// fields survive for the callers to reject.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_core_number(std::string_view part, std::string_view whole) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // is_numeric rejects "" and non-digits, the end check rejects any unparsed tail, ec catches
    // values above 2^64-1, and the leading-zero test fails "01" while "0" passes.
    if (!is_numeric(part) || ec != std::errc{} || end != part.data() + part.size() ||
        (part.size() > 1 && part[0] == '0'))
        return fail(fmt::format("invalid version `{}`: `{}` is not a version number", whole, part));
    return value;
}

// Build metadata passes false, so "+001" is accepted; a pre-release passes true, so "-01" fails,
// while "-0a" passes because it is not numeric.
Status check_identifiers(std::string_view list, std::string_view whole, bool numeric_no_leading_zero) {
    for (auto id : split_dots(list)) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char))
            return fail(fmt::format("invalid version `{}`: empty or invalid identifier", whole));
        if (numeric_no_leading_zero && is_numeric(id) && id.size() > 1 && id[0] == '0')
            return fail(fmt::format("invalid version `{}`: leading zero in `{}`", whole, id));
    }
    return ok();
}

}  // namespace

// Build metadata comes after the pre-release, the reverse of the order in which parse_semver cuts
// them off, so a parsed version prints back in its own form.
std::string SemVer::to_string() const {
    auto text = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    if (!build.empty())
        text += "+" + build;
    return text;
}

Result<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    auto core = text;
    // The "+" is cut first, so a "-" inside build metadata, as in "1.0.0+a-b", stays in the build
    // and does not start a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        FW_TRY(check_identifiers(version.build, text, false));
        core = core.substr(0, plus);
    }
    // The first "-" splits, so "1.0.0-rc-1" has the pre-release "rc-1"; "1-0.0.0" leaves "1" as
    // the core and fails the three-number check.
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        FW_TRY(check_identifiers(version.pre_release, text, true));
        core = core.substr(0, dash);
    }
    auto numbers = split_dots(core);
    if (numbers.size() != 3)
        return fail(fmt::format("invalid version `{}`: expected major.minor.patch", text));
    version.major = FW_TRY(parse_core_number(numbers[0], text));
    version.minor = FW_TRY(parse_core_number(numbers[1], text));
    version.patch = FW_TRY(parse_core_number(numbers[2], text));
    return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // A pre-release ranks below its release.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    auto left = split_dots(a.pre_release);
    auto right = split_dots(b.pre_release);
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        bool left_numeric = is_numeric(left[i]);
        bool right_numeric = is_numeric(right[i]);
        if (left_numeric && right_numeric) {
            // Both fields are numeric and have no leading zeros, so a shorter digit run is the
            // smaller number, as "9" < "10"; runs of equal length fall through to the text
            // comparison.
            if (auto order = left[i].size() <=> right[i].size(); order != 0)
                return order;
        } else if (left_numeric != right_numeric) {
            // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
            return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        // Reached for numerics of equal length and for two alphanumerics: ASCII order, so "Beta" <
        // "alpha".
        if (auto order = left[i].compare(right[i]) <=> 0; order != 0)
            return order;
    }
    // Every shared field is equal, so the longer list is greater, as "alpha" < "alpha.1".
    return left.size() <=> right.size();
}

}  // namespace fw
